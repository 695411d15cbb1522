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

// Runs one host call with the `busy` ref set, the error shown before cleared
// through `showError('')`; a failure is shown as failureText(failPrefix, err).
//
//   await runWhileBusy(busy, (text) => { state.errorText = text; }, '启动投屏失败', () => invoke(...));
export async function runWhileBusy(busy, showError, failPrefix, work) {
  busy.value = true;
  showError('');
  try {
    await work();
  } catch (err) {
    showError(failureText(failPrefix, err));
  } finally {
    busy.value = false;
  }
}
