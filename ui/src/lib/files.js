// Pure pieces of the file page: device paths as the page writes them, the
// labels of sizes and times, entry icons, the context menu and the merge of a
// properties answer into the shown entry.

export const QUICK_DIRECTORIES = [
  { key: 'root', label: '根目录', path: '/', icon: 'quickRoot' },
  { key: 'sdcard', label: '内部存储', path: '/sdcard', icon: 'quickInternalStorage' },
  { key: 'download', label: '下载', path: '/sdcard/Download', icon: 'quickDownload' },
  { key: 'pictures', label: '图片', path: '/sdcard/Pictures', icon: 'quickPictures' },
  { key: 'documents', label: '文档', path: '/sdcard/Documents', icon: 'quickDocuments' },
];

export const HOME_PATH = '/sdcard';

export const VIEW_MODES = [
  { key: 'grid', title: '网格视图', icon: 'fileViewGrid' },
  { key: 'compact', title: '紧凑网格', icon: 'fileViewCompact' },
  { key: 'list', title: '列表视图', icon: 'fileViewList' },
];

/**
 * The path the page sends and shows. Only the outer form is tidied; inner
 * slashes, quotes and "." parts are left for the native side, which resolves
 * the path itself.
 */
export function normalizeUiPath(text) {
  let path = String(text ?? '').trim().replace(/\\/g, '/');
  if (path === '') return HOME_PATH;
  if (!path.startsWith('/')) path = `/${path}`;
  if (path.length > 1) path = path.replace(/\/+$/, '');
  return path === '' ? '/' : path;
}

/** The native side's refusal of a path with "." or ".." parts, word for word. */
export const DOT_SEGMENT_REFUSED = '路径含有 . 或 .. 片段，不支持当前操作';

/** Whether a device path has a "." or ".." part. */
export function hasDotSegment(path) {
  return String(path ?? '').split('/').some((part) => part === '.' || part === '..');
}

/**
 * The device folder the path box names: text the user typed is tidied as
 * Enter tidies it; a path the page put there from a listing or an entry is
 * sent as it stands, since a folder named "report " is not "report".
 */
export function pathBoxTarget(text, typed) {
  return typed || !text ? normalizeUiPath(text) : String(text);
}

/**
 * The folder above a path the device listed, cut at its last slash and
 * nothing else: a listed name may begin or end with blanks, and trimming
 * them would name another folder. "/" stays "/".
 */
export function listedParent(path) {
  const p = String(path ?? '');
  if (p === '/') return '/';
  const cut = p.lastIndexOf('/');
  return cut <= 0 ? '/' : p.slice(0, cut);
}

const KB = 1024;
const MB = 1024 * 1024;
const GB = 1024 * 1024 * 1024;

export function formatSize(bytes) {
  const n = bytes === undefined || bytes === null ? 0 : Number(bytes);
  if (!Number.isFinite(n) || n < 0) return '--';
  if (n === 0) return '0 B';
  if (n >= GB) return `${(n / GB).toFixed(2)} GB`;
  if (n >= MB) return `${(n / MB).toFixed(2)} MB`;
  if (n >= KB) return `${(n / KB).toFixed(1)} KB`;
  return `${n} B`;
}

const two = (n) => String(n).padStart(2, '0');

/** Unix seconds as local "YYYY-MM-DD HH:mm". */
export function formatTime(seconds) {
  const n = seconds === undefined || seconds === null ? 0 : Number(seconds);
  if (!Number.isFinite(n) || n <= 0) return '--';
  const date = new Date(n * 1000);
  if (Number.isNaN(date.getTime())) return '--';
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(
    date.getMinutes(),
  )}`;
}

const ICON_TYPE_BY_EXTENSION = new Map([
  ...['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp'].map((x) => [x, 'image']),
  ...['mp4', 'mkv', 'avi', 'mov'].map((x) => [x, 'video']),
  ...['mp3', 'wav', 'ogg', 'flac'].map((x) => [x, 'audio']),
  ['apk', 'apk'],
  ...['txt', 'json', 'xml', 'log', 'md'].map((x) => [x, 'doc']),
]);

export function entryIconType(entry) {
  if (entry?.isDirectory) return 'folder';
  return ICON_TYPE_BY_EXTENSION.get(String(entry?.extension ?? '').toLowerCase()) ?? 'file';
}

const ICON_KEY_BY_TYPE = {
  folder: 'fileFolder',
  image: 'fileImage',
  video: 'fileVideo',
  audio: 'fileAudio',
  apk: 'fileApk',
  doc: 'fileDocument',
};

export function entryIconKey(iconType) {
  return ICON_KEY_BY_TYPE[iconType] ?? 'fileGeneric';
}

/** One listed entry as the page shows it; the received fields stay as they came. */
export function toEntryView(entry) {
  const isDirectory = Boolean(entry?.isDirectory);
  const view = { ...entry, isDirectory };
  view.iconType = entryIconType(view);
  view.sizeLabel = isDirectory ? '--' : formatSize(view.size);
  view.modifiedLabel = formatTime(view.modified);
  view.permissionsLabel = view.permissions ? String(view.permissions) : '--';
  return view;
}

/** The listing answer's entries as views; an answer without a list shows none. */
export function entryViews(listing) {
  return Array.isArray(listing?.entries) ? listing.entries.map(toEntryView) : [];
}

export function contextMenuItems(entry) {
  if (!entry) return [];
  const items = [];
  if (entry.isDirectory) items.push({ key: 'enter', label: '进入文件夹', icon: 'contextEnter', tone: 'normal' });
  items.push({
    key: 'export',
    label: entry.isDirectory ? '导出文件夹到电脑' : '导出文件到电脑',
    icon: 'contextExport',
    tone: 'normal',
  });
  items.push({ key: 'properties', label: '属性', icon: 'contextProperties', tone: 'normal' });
  items.push({ key: 'delete', label: '删除', icon: 'contextDelete', tone: 'danger' });
  return items;
}

const has = (object, key) => object !== null && typeof object === 'object' && object[key] !== undefined && object[key] !== null;

/** The dialog's entry: the properties answer laid over the listed entry, field by field. */
export function overlayProperties(entry, answer) {
  const pick = (key) => (has(answer, key) ? answer[key] : entry?.[key]);
  return {
    ...entry,
    name: String(pick('name') ?? ''),
    fullPath: String(pick('fullPath') ?? ''),
    isDirectory: Boolean(pick('isDirectory')),
    size: Number(pick('size') ?? 0),
    modified: Number(pick('modified') ?? 0),
    permissions: String(pick('permissions') ?? ''),
  };
}

/** The open dialog's answer as a list of paths: nothing → [], one path → [path]. */
export function dialogPaths(answer) {
  if (answer === undefined || answer === null || answer === '') return [];
  return (Array.isArray(answer) ? answer : [answer]).map((p) => String(p));
}

/**
 * A name as one line of a card: every blank stays, and each line break (a
 * line feed, or the line and paragraph separators the text engine also
 * breaks at) is drawn as "↵" instead, so a name holding one neither runs
 * out of its fixed-height card nor looks like the same name without it.
 */
export const oneLineName = (name) => String(name ?? '').replace(/[\n\u2028\u2029]/g, '↵');

/** The confirmation text before a delete. */
export const deletePrompt = (name) => `确认删除 ${name} 吗？此操作不可撤销。`;

/**
 * Where a menu opened at the pointer (x, y) is drawn so that all of it stays
 * inside the window: at the pointer when it fits, else moved left or up just
 * enough, never past the window's top left corner.
 */
export function fitMenuPosition(x, y, menu, view) {
  const fit = (at, size, room) => Math.max(0, Math.min(at, room - size));
  return { left: fit(x, menu.width, view.width), top: fit(y, menu.height, view.height) };
}
