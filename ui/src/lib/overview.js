// Pure readers of the dashboard snapshot for the overview page. The page
// finds values by their label texts, never by position.

export const DETAIL_LABELS = [
  '品牌',
  '安卓版本',
  '操作系统',
  'CPU 代号',
  'CPU 架构',
  '硬件平台',
  '主板 ID',
  '分辨率',
  '显示密度',
  '解锁状态',
  'AB 分区',
  'VNDK 版本',
  '开机时长',
  '构建日期',
  '编译版本',
  '版本信息',
  '内核版本',
];

/** label -> value over the metrics; a later duplicate wins. */
export function metricTable(snapshot) {
  const table = new Map();
  const metrics = Array.isArray(snapshot?.highlightMetrics) ? snapshot.highlightMetrics : [];
  for (const m of metrics) if (m && typeof m === 'object') table.set(m.label, m.value);
  return table;
}

/** label -> value over the entries of all groups, in order; a later duplicate wins. */
export function detailTable(snapshot) {
  const table = new Map();
  const groups = Array.isArray(snapshot?.detailGroups) ? snapshot.detailGroups : [];
  for (const g of groups) {
    const entries = Array.isArray(g?.entries) ? g.entries : [];
    for (const e of entries) if (e && typeof e === 'object') table.set(e.label, e.value);
  }
  return table;
}

export function lookup(table, label, fallback) {
  const value = table.get(label);
  return value === undefined || value === null ? fallback : String(value);
}

/** The first run of digits (at most its first three) as a number; 0 without digits. */
export function leadingPercent(text) {
  const match = String(text ?? '').match(/\d{1,3}/);
  return match ? Number(match[0]) : 0;
}

/** The text after the first "|", or the whole trimmed text when there is none. */
export function ringCaption(text) {
  const trimmed = String(text ?? '').trim();
  const parts = trimmed.split('|');
  if (parts.length < 2) return trimmed;
  return parts.slice(1).join('|').trim();
}

const BATTERY_WORDS = [
  ['Not Charging', '未充电'],
  ['Discharging', '放电中'],
  ['Charging', '充电中'],
  ['Full', '已充满'],
  ['Unknown', '未知'],
];

export function batteryStatusText(text) {
  let result = String(text ?? '');
  for (const [from, to] of BATTERY_WORDS) result = result.split(from).join(to);
  return result;
}

export const RING_RADIUS = 28;
export const RING_CIRCUMFERENCE = 2 * Math.PI * RING_RADIUS;

/** Dash offset of a ring's arc; the percent is clamped, a non-number counts as 0. */
export function ringDashOffset(percent) {
  let p = Number(percent);
  if (!Number.isFinite(p)) p = 0;
  p = Math.min(100, Math.max(0, p));
  return RING_CIRCUMFERENCE * (1 - p / 100);
}
