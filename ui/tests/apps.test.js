import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import AppManagePage from '../src/pages/AppManagePage.vue';
import {
  APP_ACTIONS,
  applyAppList,
  cacheProgressView,
  isActionDisabled,
  setVisibleSelected,
  summarizeBatch,
  toAppRow,
  visibleApps,
} from '../src/lib/apps.js';
import { captureToasts } from './capture-toasts.js';
import { deferred, fail, installMockBridge } from './mock-bridge.js';
import { placeholderSnapshot, readySnapshot } from './fixtures.js';

const SERIAL = 'PIXEL001';
const info = (packageName, name, version, appType = 'user') => ({ packageName, name, version, appType });
const row = (...args) => toAppRow(info(...args));

// What list_device_apps answers for the ready fake device: user apps first, as the host sorts them.
const APPS = [
  info('com.example.chat', '聊天', '3.1.0'),
  info('com.example.notes', 'Notes', '2.0'),
  info('com.example.talk', "Let's Talk", '1.4.2'),
  info('com.android.settings', '设置', '14', 'system'),
  info('com.android.phone', 'Phone', '--', 'system'),
];

const action = (key) => APP_ACTIONS.find((a) => a.key === key);

describe('app rows', () => {
  it.each([
    [info('a.b', 'B', '1'), { packageName: 'a.b', name: 'B', version: '1', type: 'user' }],
    [info('a.b', '', ''), { packageName: 'a.b', name: 'a.b', version: '--', type: 'user' }],
    [info('a.s', 'S', '2', 'SYSTEM'), { packageName: 'a.s', name: 'S', version: '2', type: 'system' }],
    [{ packageName: 'a.t', name: 'T', version: '3', type: 'system' }, { packageName: 'a.t', name: 'T', version: '3', type: 'system' }],
    [{ packageName: 'a.u', name: 'U', version: '3', appType: 'vendor' }, { packageName: 'a.u', name: 'U', version: '3', type: 'user' }],
  ])('toAppRow(%j)', (record, expected) => {
    expect(toAppRow(record)).toEqual(expected);
  });

  it('keeps only selected packages that are still rows, and empties on anything but a list', () => {
    const next = applyAppList([info('a', 'A', '1'), info('c', 'C', '1')], ['c', 'gone', 'a']);
    expect(next.rows.map((r) => r.packageName)).toEqual(['a', 'c']);
    expect(next.selectedPackages).toEqual(['c', 'a']);
    expect(applyAppList(null, ['a'])).toEqual({ rows: [], selectedPackages: [] });
    expect(applyAppList({ apps: [] }, ['a'])).toEqual({ rows: [], selectedPackages: [] });
  });
});

describe('visibleApps', () => {
  const rows = [
    row('p.app10', 'App 10', '1.0'),
    row('p.sys', 'Alpha', '9', 'system'),
    row('p.app2', 'App 2', '2.5.1'),
    row('p.lower', 'zeta', '1'),
    row('p.upper', 'Zeta', '1'),
    row('p.cn', '微信', '8.0.47'),
  ];
  const names = (opts) => visibleApps(rows, opts).map((r) => r.packageName);

  // The zh-Hans-CN collation puts Han names ahead of Latin ones.
  it.each([
    ['users only by default', {}, ['p.cn', 'p.app2', 'p.app10', 'p.lower', 'p.upper']],
    ['both kinds: users before system', { showSystem: true }, ['p.cn', 'p.app2', 'p.app10', 'p.lower', 'p.upper', 'p.sys']],
    ['system only', { showUser: false, showSystem: true }, ['p.sys']],
    ['both filters off', { showUser: false, showSystem: false }, []],
    ['search ignores case', { search: '  ZETA ' }, ['p.lower', 'p.upper']],
    ['search matches the version', { search: '2.5' }, ['p.app2']],
    ['search spans the name and the version', { search: 'app 2 2.5' }, ['p.app2']],
    ['search matches the package', { search: 'p.c' }, ['p.cn']],
    ['search honours the kind filter', { search: 'alpha' }, []],
  ])('%s', (_, opts, expected) => {
    expect(names(opts)).toEqual(expected);
  });

  it('numbers the shown rows from 1', () => {
    expect(visibleApps(rows, { search: 'app' }).map((r) => [r.name, r.index])).toEqual([
      ['App 2', 1],
      ['App 10', 2],
    ]);
  });
});

describe('selection and actions', () => {
  it('the header checkbox adds and removes only the visible rows', () => {
    const visible = [row('b', 'B', '1'), row('c', 'C', '1')];
    expect(setVisibleSelected(['x', 'c'], visible, true)).toEqual(['x', 'c', 'b']);
    expect(setVisibleSelected(['x', 'c', 'b'], visible, false)).toEqual(['x']);
  });

  const ready = { hasDevice: true, loading: false, actionBusy: false, targets: ['a'] };
  it.each([
    ['install', { ...ready, targets: [] }, false],
    ['uninstall', { ...ready, targets: [] }, true],
    ['uninstall', ready, false],
    ['uninstall', { ...ready, hasDevice: false }, true],
    ['install', { ...ready, loading: true }, true],
    ['extract', { ...ready, actionBusy: true }, true],
    ['launch', ready, false],
    ['launch', { ...ready, targets: ['a', 'b'] }, true],
  ])('%s with %j is disabled: %s', (key, ctx, disabled) => {
    expect(isActionDisabled(action(key), ctx)).toBe(disabled);
  });
});

describe('cacheProgressView', () => {
  const progress = (userTotal, userDone, systemTotal, systemDone) => ({
    serial: SERIAL,
    loading: true,
    userTotal,
    userDone,
    systemTotal,
    systemDone,
  });
  const cache = (hasUserCache, userCount, hasSystemCache, systemCount) => ({
    hasUserCache,
    hasSystemCache,
    userCount,
    systemCount,
  });
  const pick = (v) => [v.userText, v.userPercent, v.systemText, v.systemPercent];

  it.each([
    ['loading before the totals are known', progress(0, 0, 0, 0), cache(false, 0, false, 0), true, ['扫描中', 0, '扫描中', 0]],
    ['loading halfway', progress(40, 10, 200, 100), cache(false, 0, false, 0), true, ['10 / 40', 25, '100 / 200', 50]],
    ['done beyond total is capped', progress(10, 15, 4, 4), cache(false, 0, false, 0), true, ['10 / 10', 100, '4 / 4', 100]],
    ['idle, nothing cached', progress(9, 9, 9, 9), cache(false, 0, false, 0), false, ['0 / 0', 0, '0 / 0', 0]],
    ['idle, both cached', null, cache(true, 30, true, 270), false, ['30 / 30', 100, '270 / 270', 100]],
  ])('%s', (_, p, c, loading, expected) => {
    expect(pick(cacheProgressView(p, c, loading))).toEqual(expected);
  });
});

describe('summarizeBatch', () => {
  it.each([
    [
      { total: 3, successCount: 2, failedCount: 1, details: [{ packageName: 'a', success: true, message: 'Success' }, { packageName: 'b', success: false, message: 'DELETE_FAILED_INTERNAL_ERROR' }] },
      { text: '卸载: 成功 2，失败 1，失败原因: DELETE_FAILED_INTERNAL_ERROR', tone: 'warn' },
    ],
    [
      { total: 3, successCount: 2, failedCount: 1, details: [{ packageName: 'b', success: false, message: '' }] },
      { text: '卸载: 成功 2，失败 1', tone: 'warn' },
    ],
    [{ total: 2, successCount: 2, failedCount: 0, details: [] }, { text: '卸载: 成功 2', tone: 'success' }],
    [{}, { text: '卸载: 成功 0', tone: 'success' }],
  ])('%j', (result, expected) => {
    expect(summarizeBatch('卸载', result)).toEqual(expected);
  });
});

describe('app manager page', () => {
  let host;
  let toasts;
  let wrapper;
  beforeEach(() => {
    host = installMockBridge();
    host.on('get_cached_dashboard', readySnapshot());
    host.on('list_device_apps', APPS);
    host.on('get_app_list_cache_status', { hasUserCache: true, hasSystemCache: true, userCount: 3, systemCount: 2 });
    host.on('get_app_list_progress', ({ serial }) => ({ serial, loading: false, userTotal: 0, userDone: 0, systemTotal: 0, systemDone: 0 }));
    toasts = captureToasts();
  });
  afterEach(() => {
    vi.useRealTimers();
    wrapper?.unmount();
    toasts.stop();
    host.uninstall();
    document.body.innerHTML = '';
  });

  const FAKED = ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame', 'cancelAnimationFrame'];
  async function mountPage() {
    wrapper = mount(AppManagePage, { attachTo: document.body });
    await flushPromises();
    return wrapper;
  }

  const shownPackages = () => wrapper.findAll('.app-row').map((r) => r.attributes('data-package'));
  const footer = () => wrapper.find('.panel-footer').text();
  const button = (key) => wrapper.find(`.action-btn[data-action="${key}"]`);
  const selectRow = (pkg) => wrapper.find(`.app-row[data-package="${pkg}"]`).trigger('click');
  const listCalls = () => host.callsOf('list_device_apps').map((c) => c.args.forceRefresh);
  const toastTexts = () => toasts.seen.map((t) => [t.tone, t.message]);
  it('takes up only the newest partial snapshot, and a list answer over one still waiting', async () => {
    // Frames and timers (the loading marks' too) run when the test says; every
    // footer text drawn is noted.
    vi.useFakeTimers({ toFake: FAKED });
    await mountPage();
    await wrapper.find('.kind-system').setValue(true);
    const frames = async () => {
      for (let i = 0; i < 3; i += 1) {
        vi.advanceTimersByTime(10000);
        await flushPromises();
      }
    };
    const drawn = [];
    const observer = new MutationObserver(() => drawn.push(footer()));
    observer.observe(wrapper.find('.panel-footer').element, { subtree: true, childList: true, characterData: true });
    const partial = (n) => ({ serial: SERIAL, loading: true, apps: APPS.slice(0, n) });
    try {
      // A burst of growing snapshots between two frames: only the newest is drawn.
      for (let n = 1; n <= 4; n += 1) host.emit('app-list-snapshot-updated', partial(n));
      await flushPromises();
      expect(shownPackages()).toHaveLength(5);
      await frames();
      expect(shownPackages()).toHaveLength(4);
      expect(drawn).toEqual(['共 4 个应用，已选 0 个']);

      // A snapshot waiting for its frame when the reload after the final progress answers is dropped.
      host.emit('app-list-snapshot-updated', partial(1));
      host.emit('app-list-progress-updated', { serial: SERIAL, loading: false, userTotal: 3, userDone: 3, systemTotal: 2, systemDone: 2 });
      await flushPromises();
      await frames();
      expect(shownPackages()).toHaveLength(5);
      expect(drawn.slice(1)).toEqual(['共 5 个应用，已选 0 个']);

      // The complete list (loading false) is drawn without waiting for a frame.
      host.emit('app-list-snapshot-updated', { serial: SERIAL, loading: false, apps: APPS.slice(0, 3) });
      await flushPromises();
      expect(shownPackages()).toHaveLength(3);
    } finally {
      observer.disconnect();
      vi.useRealTimers();
    }
  });

  it('asks for its subscriptions together and for the list without waiting on the statuses', async () => {
    // Answers that come only when the test lets them.
    const held = [];
    const hold = (value) => () => new Promise((resolve) => held.push(() => resolve(value)));
    host.on('plugin:event|listen', hold(100));
    host.on('get_app_list_cache_status', () => new Promise(() => {}));
    host.on('get_app_list_progress', () => new Promise(() => {}));
    wrapper = mount(AppManagePage, { attachTo: document.body });
    await flushPromises();
    expect(host.callsOf('plugin:event|listen').map((c) => c.args.event)).toEqual([
      'dashboard-updated',
      'app-list-progress-updated',
      'app-list-snapshot-updated',
    ]);
    expect(host.callsOf('get_cached_dashboard')).toHaveLength(0);
    held.splice(0).forEach((release) => release());
    await flushPromises();
    // Neither status has answered, and the rows are drawn.
    expect(host.callsOf('list_device_apps')).toHaveLength(1);
    expect(wrapper.findAll('.app-name').map((n) => n.text())).toEqual(['聊天', "Let's Talk", 'Notes']);
  });

  it('subscribes to the app events before reading the dashboard, then lists the device apps', async () => {
    await mountPage();
    const order = host.calls
      .filter((c) => c.cmd === 'plugin:event|listen' || c.cmd === 'get_cached_dashboard')
      .map((c) => c.args.event ?? c.cmd);
    expect(order).toEqual(['dashboard-updated', 'app-list-progress-updated', 'app-list-snapshot-updated', 'get_cached_dashboard']);
    expect(host.callsOf('list_device_apps')[0].args).toEqual({ serial: SERIAL, includeUser: true, includeSystem: true, forceRefresh: false });

    expect(wrapper.find('h1').text()).toBe('应用管理');
    const first = wrapper.find('.app-row');
    expect(first.find('.app-name').text()).toBe('聊天');
    expect(first.find('.cell-version').text()).toBe('3.1.0');
    expect(first.find('.cell-package').text()).toBe('com.example.chat');
    expect(wrapper.findAll('.app-name').map((n) => n.text())).toEqual(['聊天', "Let's Talk", 'Notes']);
    expect(wrapper.findAll('.cache-count').map((c) => c.text())).toEqual(['3 / 3', '2 / 2']);
    expect(footer()).toBe('共 3 个应用，已选 0 个');

    wrapper.unmount();
    wrapper = null;
    await flushPromises();
    expect(host.subscriptions().ended).toBe(3);
  });

  it('search and kind filters narrow the table; the footer counts hidden selections', async () => {
    await mountPage();
    await wrapper.find('.kind-system').setValue(true);
    expect(shownPackages()).toHaveLength(5);
    expect(wrapper.findAll('.system-badge')).toHaveLength(2);

    await selectRow('com.example.notes');
    await wrapper.find('.search-input').setValue('SETT');
    expect(shownPackages()).toEqual(['com.android.settings']);
    expect(footer()).toBe('共 1 个应用，已选 1 个');

    await wrapper.find('.select-all').setValue(true);
    expect(footer()).toBe('共 1 个应用，已选 2 个');
    // Two targets, one hidden: launching needs exactly one.
    expect(button('launch').attributes('disabled')).toBeDefined();

    await wrapper.find('.kind-user').setValue(false);
    await wrapper.find('.kind-system').setValue(false);
    expect(wrapper.find('.empty').text()).toBe('当前筛选条件下没有应用');
    expect(footer()).toBe('共 0 个应用，已选 2 个');
    // Ticking the header box over an empty table selects nothing and leaves it unticked.
    await wrapper.find('.select-all').setValue(true);
    await flushPromises();
    expect(wrapper.find('.select-all').element.checked).toBe(false);
    expect(footer()).toBe('共 0 个应用，已选 2 个');
  });

  it('follows progress and snapshots of its own device only', async () => {
    await mountPage();
    const snapshot = (serial, apps) => ({ serial, loading: true, apps });
    const progress = (serial, loading) => ({ serial, loading, userTotal: 10, userDone: 4, systemTotal: 0, systemDone: 0 });

    host.emit('app-list-snapshot-updated', snapshot('XIAOMI02', [info('other.app', 'Other', '1')]));
    host.emit('app-list-progress-updated', progress('XIAOMI02', true));
    await flushPromises();
    expect(shownPackages()).toHaveLength(3);
    expect(wrapper.find('.cache-count').text()).toBe('3 / 3');

    host.emit('app-list-progress-updated', progress(SERIAL, true));
    host.emit('app-list-snapshot-updated', snapshot(SERIAL, [info('com.example.new', 'New', '0.1')]));
    // Taken up with the next frame.
    await vi.waitFor(() => expect(shownPackages()).toEqual(['com.example.new']));
    expect(wrapper.find('.cache-count').text()).toBe('4 / 10');
    expect(wrapper.find('.cache-btn').text()).toBe('加载中');
    expect(button('uninstall').attributes('disabled')).toBeDefined();

    // The final progress of the load brings one unforced reload.
    host.emit('app-list-progress-updated', progress(SERIAL, false));
    await flushPromises();
    expect(listCalls()).toEqual([false, false]);
    expect(shownPackages()).toHaveLength(3);
  });

  it('switching the device lists the new one and ignores the old one afterwards', async () => {
    await mountPage();
    host.on('list_device_apps', ({ serial }) => (serial === 'XIAOMI02' ? [info('com.miui.notes', '便签', '9')] : APPS));
    host.emit('dashboard-updated', readySnapshot({ serial: 'XIAOMI02', name: '小米 13' }));
    await flushPromises();
    expect(host.callsOf('get_app_list_cache_status').at(-1).args).toEqual({ serial: 'XIAOMI02' });
    expect(host.callsOf('list_device_apps').at(-1).args.serial).toBe('XIAOMI02');
    expect(shownPackages()).toEqual(['com.miui.notes']);

    host.emit('app-list-snapshot-updated', { serial: SERIAL, loading: false, apps: APPS });
    await flushPromises();
    expect(shownPackages()).toEqual(['com.miui.notes']);
  });

  it('requests during a load collapse into one reload, forced when any was', async () => {
    await mountPage();
    const held = deferred();
    host.on('list_device_apps', () => held.promise);
    await wrapper.find('.cache-btn').trigger('click');
    await flushPromises();
    expect(shownPackages()).toEqual([]);
    expect(wrapper.findAll('.cache-count').map((c) => c.text())).toEqual(['扫描中', '扫描中']);

    const final = { serial: SERIAL, loading: false, userTotal: 3, userDone: 3, systemTotal: 2, systemDone: 2 };
    host.emit('app-list-progress-updated', final);
    host.emit('app-list-progress-updated', final);
    await flushPromises();
    host.on('list_device_apps', APPS);
    held.resolve(APPS);
    await flushPromises();
    expect(listCalls()).toEqual([false, true, false]);
    expect(shownPackages()).toHaveLength(3);
  });

  it('an uninstall asks first, then uninstalls, reports and reloads the list', async () => {
    host.on('uninstall_device_apps', ({ packageNames }) => ({
      total: packageNames.length,
      successCount: packageNames.length,
      failedCount: 0,
      details: packageNames.map((packageName) => ({ packageName, success: true, message: 'Success' })),
    }));
    await mountPage();
    await selectRow('com.example.notes');
    await wrapper.find('.search-input').setValue('talk');
    await wrapper.find('.row-check').setValue(true);

    await button('uninstall').trigger('click');
    const dialog = wrapper.find('.confirm-dialog');
    expect(dialog.find('.confirm-title').text()).toBe('确认卸载');
    expect(dialog.findAll('.confirm-items li').map((li) => li.text())).toEqual(['com.example.notes', 'com.example.talk']);
    await dialog.find('.confirm-cancel').trigger('click');
    await flushPromises();
    expect(wrapper.find('.confirm-dialog').exists()).toBe(false);
    expect(host.callsOf('uninstall_device_apps')).toHaveLength(0);

    // From now on the device lists only its system apps.
    host.on('list_device_apps', APPS.filter((a) => a.appType === 'system'));
    await button('uninstall').trigger('click');
    await wrapper.find('.confirm-ok').trigger('click');
    await flushPromises();
    expect(host.callsOf('uninstall_device_apps').map((c) => c.args)).toEqual([
      { serial: SERIAL, packageNames: ['com.example.notes', 'com.example.talk'], keepData: false },
    ]);
    expect(toastTexts()).toContainEqual(['success', '卸载: 成功 2']);
    expect(listCalls()).toEqual([false, true]);

    // The forced load's rows come with its snapshot events and the reload after its final progress.
    host.emit('app-list-progress-updated', { serial: SERIAL, loading: false, userTotal: 1, userDone: 1, systemTotal: 2, systemDone: 2 });
    await flushPromises();
    expect(listCalls()).toEqual([false, true, false]);
    await wrapper.find('.search-input').setValue('');
    expect(shownPackages()).toEqual([]);
    expect(footer()).toBe('共 0 个应用，已选 0 个');
  });

  it.each([
    ['uninstall-keep', 'uninstall_device_apps', { keepData: true }, '确认保留数据卸载'],
    ['clear-data', 'clear_device_app_data', {}, '确认清除数据'],
  ])('%s asks before it runs', async (key, cmd, extra, title) => {
    host.on(cmd, { total: 1, successCount: 1, failedCount: 0, details: [] });
    await mountPage();
    await selectRow('com.example.chat');
    await button(key).trigger('click');
    expect(wrapper.find('.confirm-title').text()).toBe(title);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await flushPromises();
    expect(wrapper.find('.confirm-dialog').exists()).toBe(false);
    expect(host.callsOf(cmd)).toHaveLength(0);

    await button(key).trigger('click');
    await wrapper.find('.confirm-ok').trigger('click');
    await flushPromises();
    expect(host.callsOf(cmd).map((c) => c.args)).toEqual([{ serial: SERIAL, packageNames: ['com.example.chat'], ...extra }]);
  });

  it('a question open when the device changes is cancelled, and nothing runs on either device', async () => {
    host.on('uninstall_device_apps', { total: 1, successCount: 1, failedCount: 0, details: [] });
    host.on('list_device_apps', [...APPS]);
    await mountPage();
    await selectRow('com.example.chat');
    await button('uninstall').trigger('click');
    expect(wrapper.find('.confirm-title').text()).toBe('确认卸载');

    // The first phone goes away: the page shows the second one, which has the package too.
    host.emit('dashboard-updated', readySnapshot({ serial: 'XIAOMI02', name: '小米 13' }));
    await flushPromises();
    expect(wrapper.find('.confirm-dialog').exists()).toBe(false);
    // The keys are the table's, not the document body's.
    expect(document.activeElement).toBe(wrapper.find('.body-scroll').element);
    // The row stays ticked on the shown device; a new question is asked for it.
    expect(footer()).toBe('共 3 个应用，已选 1 个');
    await button('uninstall').trigger('click');
    await wrapper.find('.confirm-ok').trigger('click');
    await flushPromises();
    expect(host.callsOf('uninstall_device_apps').map((c) => c.args.serial)).toEqual(['XIAOMI02']);
  });

  it('an APK chosen after the device changed is installed on no device', async () => {
    // The host's file dialog cannot be closed by the page; its answer is dropped.
    host.on('set_device_apps_enabled', { total: 1, successCount: 1, failedCount: 0, details: [] });
    const picked = deferred();
    host.on('plugin:dialog|open', () => picked.promise);
    host.on('install_device_apk', null);
    await mountPage();
    await button('install').trigger('click');
    await flushPromises();
    host.emit('dashboard-updated', readySnapshot({ serial: 'XIAOMI02', name: '小米 13' }));
    await flushPromises();
    picked.resolve('/home/u/app.apk');
    await flushPromises();
    expect(host.callsOf('install_device_apk')).toEqual([]);
    expect(toastTexts()).toEqual([]);
  });

  it('a closed question gives the keys back: to the button after a cancel, to the table after a confirm', async () => {
    host.on('clear_device_app_data', { total: 1, successCount: 1, failedCount: 0, details: [] });
    await mountPage();
    await selectRow('com.example.chat');
    button('clear-data').element.focus();
    await button('clear-data').trigger('click');
    await flushPromises();
    expect(document.activeElement).toBe(wrapper.find('.confirm-cancel').element);
    await wrapper.find('.confirm-cancel').trigger('click');
    await flushPromises();
    expect(document.activeElement).toBe(button('clear-data').element);

    await button('clear-data').trigger('click');
    await flushPromises();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await flushPromises();
    expect(document.activeElement).toBe(button('clear-data').element);

    await button('clear-data').trigger('click');
    await flushPromises();
    await wrapper.find('.confirm-ok').trigger('click');
    await flushPromises();
    expect(host.callsOf('clear_device_app_data')).toHaveLength(1);
    expect(document.activeElement).toBe(wrapper.find('.body-scroll').element);
  });

  it('the keys of a button that an operation disables go to the table', async () => {
    const installed = deferred();
    host.on('plugin:dialog|open', '/home/u/app.apk');
    host.on('install_device_apk', () => installed.promise);
    await mountPage();
    button('install').element.focus();
    await button('install').trigger('click');
    await flushPromises();
    expect(button('install').attributes('disabled')).toBeDefined();
    expect(document.activeElement).toBe(wrapper.find('.body-scroll').element);
    installed.resolve(null);
    await flushPromises();
    expect(document.activeElement).toBe(wrapper.find('.body-scroll').element);
  });

  it('runs the other operations without asking and shows their answers', async () => {
    const ok = { total: 1, successCount: 1, failedCount: 0, details: [] };
    host.on('set_device_apps_enabled', ok);
    host.on('force_stop_device_apps', ok);
    host.on('launch_device_app', '已启动 com.example.chat');
    host.on('extract_device_apks', ok);
    host.on('plugin:dialog|open', null);
    await mountPage();
    await selectRow('com.example.chat');
    for (const key of ['disable', 'enable', 'launch', 'force-stop', 'extract']) {
      await button(key).trigger('click');
      await flushPromises();
    }
    expect(wrapper.find('.confirm-dialog').exists()).toBe(false);
    const args = { serial: SERIAL, packageNames: ['com.example.chat'] };
    expect(host.callsOf('set_device_apps_enabled').map((c) => c.args.enabled)).toEqual([false, true]);
    expect(host.callsOf('launch_device_app')[0].args).toEqual({ serial: SERIAL, packageName: 'com.example.chat' });
    expect(host.callsOf('force_stop_device_apps')[0].args).toEqual(args);
    // A cancelled folder dialog still exports, into the default folder.
    expect(host.callsOf('plugin:dialog|open')[0].args.options).toMatchObject({ title: '选择 APK 导出目录', directory: true, multiple: false });
    expect(host.callsOf('extract_device_apks')[0].args).toEqual({ ...args, outputDir: null });
    expect(toastTexts()).toEqual([
      ['success', '禁用: 成功 1'],
      ['success', '启用: 成功 1'],
      ['success', '已启动 com.example.chat'],
      ['success', '强制停止: 成功 1'],
      ['success', '提取 APK: 成功 1'],
    ]);
    // None of them reloads the list.
    expect(listCalls()).toEqual([false]);
  });

  it('installs the chosen APK and reloads; a cancelled dialog does nothing', async () => {
    host.on('install_device_apk', null);
    host.on('plugin:dialog|open', null);
    await mountPage();
    expect(button('install').attributes('disabled')).toBeUndefined();
    await button('install').trigger('click');
    await flushPromises();
    expect(host.callsOf('plugin:dialog|open')[0].args.options).toEqual({
      title: '选择要安装的 APK',
      directory: false,
      multiple: false,
      filters: [{ name: 'Android APK', extensions: ['apk'] }],
    });
    expect(host.callsOf('install_device_apk')).toHaveLength(0);

    host.on('plugin:dialog|open', '  /home/u/app.apk ');
    await button('install').trigger('click');
    await flushPromises();
    expect(host.callsOf('install_device_apk')[0].args).toEqual({ serial: SERIAL, apkPath: '/home/u/app.apk' });
    expect(toastTexts()).toEqual([['success', '安装 APK 成功']]);
    expect(listCalls()).toEqual([false, true]);
  });

  it.each([
    ['the list', 'list_device_apps', null, '读取应用列表失败：error: device offline'],
    ['an install', 'install_device_apk', 'install', '安装 APK 失败：error: device offline'],
    ['an operation', 'force_stop_device_apps', 'force-stop', '执行操作失败：error: device offline'],
  ])('a failure of %s is an error toast and nothing reloads', async (_, cmd, key, text) => {
    host.on(cmd, fail('error: device offline'));
    host.on('plugin:dialog|open', '/tmp/a.apk');
    await mountPage();
    if (key) {
      await selectRow('com.example.chat');
      await button(key).trigger('click');
      await flushPromises();
    }
    expect(toastTexts()).toEqual([['error', text]]);
    expect(toasts.seen[0].duration).toBe(4200);
    expect(listCalls()).toEqual([false]);
  });

  it('a batch with failed packages is a warn toast', async () => {
    host.on('set_device_apps_enabled', {
      total: 2,
      successCount: 1,
      failedCount: 1,
      details: [
        { packageName: 'com.example.chat', success: true, message: 'OK' },
        { packageName: 'com.example.notes', success: false, message: 'Package is protected' },
      ],
    });
    await mountPage();
    await selectRow('com.example.chat');
    await selectRow('com.example.notes');
    await button('disable').trigger('click');
    await flushPromises();
    expect(toastTexts()).toEqual([['warn', '禁用: 成功 1，失败 1，失败原因: Package is protected']]);
  });

  it('cache status and progress failures fall back silently', async () => {
    host.on('get_app_list_cache_status', fail('boom'));
    host.on('get_app_list_progress', fail('boom'));
    await mountPage();
    expect(toasts.seen).toEqual([]);
    expect(wrapper.findAll('.cache-count').map((c) => c.text())).toEqual(['0 / 0', '0 / 0']);
    expect(wrapper.findAll('.cache-card.is-ready')).toHaveLength(0);
  });

  it('a snapshot without devices empties the table and both cards', async () => {
    await mountPage();
    await selectRow('com.example.chat');
    host.emit('dashboard-updated', placeholderSnapshot());
    await flushPromises();
    expect(shownPackages()).toEqual([]);
    expect(footer()).toBe('共 0 个应用，已选 0 个');
    expect(wrapper.findAll('.cache-count').map((c) => c.text())).toEqual(['0 / 0', '0 / 0']);
    expect(button('install').attributes('disabled')).toBeDefined();
  });
});
