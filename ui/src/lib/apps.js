// The app manager page's logic, free of components so it can be tested on
// plain tables: rows from the host's AppInfo records, search and kind filters,
// selection, the cache cards' figures, batch summaries and when an action may run.

export const APP_ACTIONS = [
  { key: 'install', label: '安装 APK', icon: 'appInstallApk', tone: 'success', requireSelection: false },
  { key: 'uninstall', label: '卸载', icon: 'appUninstall', tone: 'danger', requireSelection: true },
  { key: 'disable', label: '禁用', icon: 'appDisable', tone: 'muted', requireSelection: true },
  { key: 'enable', label: '启用', icon: 'appEnable', tone: 'success', requireSelection: true },
  { key: 'launch', label: '启动应用', icon: 'appLaunch', tone: 'normal', requireSelection: true },
  { key: 'force-stop', label: '强制停止', icon: 'appForceStop', tone: 'normal', requireSelection: true },
  { key: 'uninstall-keep', label: '保留数据卸载', icon: 'appUninstallKeepData', tone: 'normal', requireSelection: true },
  { key: 'clear-data', label: '清除数据', icon: 'appClearData', tone: 'normal', requireSelection: true },
  { key: 'extract', label: '提取 APK', icon: 'appExtractApk', tone: 'normal', requireSelection: true },
];

// Actions that destroy what the user cannot get back from the page: the app,
// its data, or both. The selection may hold rows the search hides, so these
// ask first and name every package they are about to touch.
export const CONFIRMATIONS = {
  uninstall: {
    title: '确认卸载',
    text: (n) => `确定卸载选中的 ${n} 个应用吗？应用及其数据将被删除。`,
  },
  'uninstall-keep': {
    title: '确认保留数据卸载',
    text: (n) => `确定卸载选中的 ${n} 个应用并保留其数据吗？`,
  },
  'clear-data': {
    title: '确认清除数据',
    text: (n) => `确定清除选中的 ${n} 个应用的全部数据吗？此操作无法撤销。`,
  },
};

export const emptyCacheStatus = () => ({ hasUserCache: false, hasSystemCache: false, userCount: 0, systemCount: 0 });

export const emptyProgress = () => ({
  serial: '',
  loading: false,
  userTotal: 0,
  userDone: 0,
  systemTotal: 0,
  systemDone: 0,
});

/** "system" for a record whose appType (or, lacking one, type) says so; anything else is a user app. */
export function appKind(record) {
  const kind = record?.appType ?? record?.type;
  return String(kind ?? '').toLowerCase() === 'system' ? 'system' : 'user';
}

const textOf = (value) => (value === undefined || value === null ? '' : String(value));

export function toAppRow(info) {
  const packageName = textOf(info?.packageName);
  return {
    packageName,
    name: textOf(info?.name) || packageName,
    version: textOf(info?.version) || '--',
    type: appKind(info),
  };
}

/**
 * The rows a list answer or a snapshot gives, and the selection cut down to
 * the packages that are still rows. Anything but a list empties the table.
 */
export function applyAppList(list, selectedPackages) {
  const rows = Array.isArray(list) ? list.map(toAppRow) : [];
  return { rows, selectedPackages: actionTargets(selectedPackages, rows) };
}

const collator = new Intl.Collator('zh-Hans-CN', { sensitivity: 'base', numeric: true });

/** The rows the table shows, sorted and numbered from 1. */
export function visibleApps(rows, { search = '', showUser = true, showSystem = false } = {}) {
  if (!showUser && !showSystem) return [];
  const q = String(search).trim().toLowerCase();
  const kept = rows.filter((row) => {
    if (row.type === 'system' ? !showSystem : !showUser) return false;
    if (!q) return true;
    return `${row.name} ${row.version} ${row.packageName}`.toLowerCase().includes(q);
  });
  // Array.prototype.sort is stable, so equal names keep their arrival order.
  kept.sort((a, b) => {
    if (a.type !== b.type) return a.type === 'user' ? -1 : 1;
    return collator.compare(a.name, b.name);
  });
  return kept.map((row, i) => ({ ...row, index: i + 1 }));
}

/** The selected packages that are current rows, in selection order, hidden rows included. */
export function actionTargets(selectedPackages, rows) {
  const present = new Set(rows.map((r) => r.packageName));
  return selectedPackages.filter((p) => present.has(p));
}

export function toggleSelected(selectedPackages, packageName) {
  return selectedPackages.includes(packageName)
    ? selectedPackages.filter((p) => p !== packageName)
    : [...selectedPackages, packageName];
}

export function setSelected(selectedPackages, packageName, selected) {
  const has = selectedPackages.includes(packageName);
  if (selected === has) return selectedPackages;
  return selected ? [...selectedPackages, packageName] : selectedPackages.filter((p) => p !== packageName);
}

/** The header checkbox: adds or removes the visible rows only; hidden selections stay. */
export function setVisibleSelected(selectedPackages, visible, selected) {
  const names = visible.map((r) => r.packageName);
  if (!selected) {
    const drop = new Set(names);
    return selectedPackages.filter((p) => !drop.has(p));
  }
  const have = new Set(selectedPackages);
  return [...selectedPackages, ...names.filter((p) => !have.has(p))];
}

export function allVisibleSelected(selectedPackages, visible) {
  if (visible.length === 0) return false;
  const have = new Set(selectedPackages);
  return visible.every((r) => have.has(r.packageName));
}

const count = (value) => {
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? n : 0;
};

function cardFigures(loading, total, done, cached, cachedCount) {
  const t = loading ? count(total) : count(cachedCount);
  const d = loading ? Math.min(count(done), t) : cached ? count(cachedCount) : 0;
  return {
    total: t,
    done: d,
    text: loading && t === 0 ? '扫描中' : `${d} / ${t}`,
    percent: t === 0 ? 0 : Math.min(100, (d / t) * 100),
  };
}

/** What the two cache cards show, from the live progress while loading, else from the cache. */
export function cacheProgressView(progress, cacheStatus, loading) {
  const p = progress ?? emptyProgress();
  const c = cacheStatus ?? emptyCacheStatus();
  const user = cardFigures(loading, p.userTotal, p.userDone, c.hasUserCache, c.userCount);
  const system = cardFigures(loading, p.systemTotal, p.systemDone, c.hasSystemCache, c.systemCount);
  return {
    loading: Boolean(loading),
    userTotal: user.total,
    userDone: user.done,
    userText: user.text,
    userPercent: user.percent,
    systemTotal: system.total,
    systemDone: system.done,
    systemText: system.text,
    systemPercent: system.percent,
  };
}

/** One toast's text and tone for a BatchOperationResult. */
export function summarizeBatch(label, result) {
  const s = Number(result?.successCount ?? 0) || 0;
  const f = Number(result?.failedCount ?? 0) || 0;
  if (f > 0) {
    const details = Array.isArray(result?.details) ? result.details : [];
    const failed = details.find((d) => d && d.success === false);
    const message = textOf(failed?.message);
    const reason = message ? `，失败原因: ${message}` : '';
    return { text: `${label}: 成功 ${s}，失败 ${f}${reason}`, tone: 'warn' };
  }
  return { text: `${label}: 成功 ${s}`, tone: 'success' };
}

export function isActionDisabled(action, { hasDevice, loading, actionBusy, targets }) {
  if (!hasDevice || loading || actionBusy) return true;
  if (action.requireSelection && targets.length === 0) return true;
  return action.key === 'launch' && targets.length !== 1;
}

/** The one path an open dialog answered, trimmed; null when cancelled, a list, or blank. */
export function dialogPath(answer) {
  if (typeof answer !== 'string') return null;
  const path = answer.trim();
  return path === '' ? null : path;
}
