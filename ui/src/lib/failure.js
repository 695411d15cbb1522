// The one form of a failure shown to the user: what failed, a full-width
// colon, then the error as the host reported it ("导出失败：目标路径不存在").
//
//   header.state.errorText = failureText('导出失败', err);
//
// `err` may be a text (a refusal the page makes itself) or whatever a host
// call rejected with; it is written the way the bridge's `errorText` writes it.

import { errorText } from './bridge.js';

export function failureText(prefix, err) {
  return `${prefix}：${errorText(err)}`;
}
