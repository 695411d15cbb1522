import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import MirroringPage from '../src/pages/MirroringPage.vue';
import { CONTROL_SECTIONS, buildLaunchOptions, defaultLaunchForm, sliderText } from '../src/lib/mirroring.js';
import { captureToasts } from './capture-toasts.js';
import { deferred, fail, installMockBridge } from './mock-bridge.js';
import { placeholderSnapshot, readySnapshot } from './fixtures.js';

const OPTION_KEYS = [
  'maxResolution',
  'fps',
  'bitrate',
  'alwaysOnTop',
  'keepScreenAwake',
  'syncClipboard',
  'startFullscreen',
  'rotation',
  'lockDeviceOrientation',
  'noControl',
  'turnScreenOff',
  'showTouches',
  'windowBorderless',
  'windowTitle',
];

describe('launch options', () => {
  it('sends the starting form as all fourteen keys, in order, with their JSON kinds', () => {
    const options = buildLaunchOptions(defaultLaunchForm());
    expect(Object.keys(options)).toEqual(OPTION_KEYS);
    expect(options).toEqual({
      maxResolution: 0,
      fps: 60,
      bitrate: 8,
      alwaysOnTop: true,
      keepScreenAwake: true,
      syncClipboard: true,
      startFullscreen: false,
      rotation: '0',
      lockDeviceOrientation: false,
      noControl: false,
      turnScreenOff: false,
      showTouches: false,
      windowBorderless: false,
      windowTitle: '',
    });
  });

  it.each([
    ['resolution at 0 is no limit', { maxResolution: 0 }, { maxResolution: 0 }],
    ['resolution 1080', { maxResolution: 1080 }, { maxResolution: 1080 }],
    // A range input that hands its value over as text still sends a number.
    ['numbers given as text', { maxResolution: '1200', fps: '30', bitrate: '12' }, { maxResolution: 1200, fps: 30, bitrate: 12 }],
    ['a title of spaces only', { windowTitle: '   ' }, { windowTitle: '' }],
    ['a title is trimmed', { windowTitle: '  Pixel 投屏 ' }, { windowTitle: 'Pixel 投屏' }],
    ['rotation stays text', { rotation: '270' }, { rotation: '270' }],
    ['switches flipped', { alwaysOnTop: false, noControl: true, showTouches: true }, { alwaysOnTop: false, noControl: true, showTouches: true }],
  ])('%s', (_name, change, expected) => {
    const options = buildLaunchOptions({ ...defaultLaunchForm(), ...change });
    expect(options).toMatchObject(expected);
    expect(Object.keys(options)).toEqual(OPTION_KEYS);
  });

  it.each([
    ['maxResolution', 0, '原生'],
    ['maxResolution', 1080, '1080px'],
    ['maxResolution', '2160', '2160px'],
    ['fps', 60, '60'],
    ['bitrate', 8, '8 M'],
  ])('slider %s at %j shows %j', (key, value, text) => {
    expect(sliderText(key, value)).toBe(text);
  });
});

describe('mirroring page', () => {
  let host;
  let toasts;
  let wrapper;
  beforeEach(() => {
    host = installMockBridge();
    toasts = captureToasts();
    host.on('get_cached_dashboard', readySnapshot());
    host.on('get_scrcpy_status', { running: false, serial: null });
    host.on('start_scrcpy', ({ serial }) => ({ running: true, serial }));
    host.on('stop_scrcpy', { running: false, serial: null });
    for (const cmd of ['send_device_key', 'set_device_rotation', 'set_device_volume']) host.on(cmd, null);
  });
  afterEach(() => {
    wrapper?.unmount();
    wrapper = null;
    toasts.stop();
    host.uninstall();
    document.body.innerHTML = '';
  });

  // Mounts the page and lets the refresh it asks for come back, so the
  // controls are not held by a running dashboard refresh.
  async function mountPage({ snapshot = readySnapshot() } = {}) {
    wrapper = mount(MirroringPage, { attachTo: document.body });
    await flushPromises();
    host.emit('dashboard-updated', snapshot);
    await flushPromises();
    return wrapper;
  }

  const chip = () => wrapper.find('.status-chip').text();
  const startButton = () => wrapper.find('.start-btn');
  const stopButton = () => wrapper.find('.stop-btn');
  const isDisabled = (button) => button.attributes('disabled') !== undefined;
  const errorToasts = () => toasts.seen.filter((t) => t.tone === 'error').map((t) => [t.message, t.duration]);
  const controlButton = (label) => wrapper.findAll('.control-btn').find((b) => b.find('.control-label').text() === label);

  it('draws the form with its starting values and the control sections in order', async () => {
    await mountPage();
    expect(wrapper.find('h1').text()).toBe('投屏控制');
    expect(wrapper.findAll('.panel h3').map((h) => h.text())).toEqual([
      '运行状态',
      '启动参数',
      '按键模拟',
      '屏幕控制',
      '音量控制',
      '使用说明',
    ]);
    expect(wrapper.findAll('.slider-value').map((v) => v.text())).toEqual(['原生', '60', '8 M']);
    expect(wrapper.findAll('.switch-row input').map((c) => c.element.checked)).toEqual([
      true, true, true, false, false, false, false, false, false,
    ]);
    const rotation = wrapper.find('[data-option="rotation"] [role="combobox"]');
    expect(rotation.text()).toBe('0° (默认)');
    expect(rotation.attributes('aria-labelledby')).toBe(wrapper.find('[data-option="rotation"] .option-label').attributes('id'));
    // A click on the label opens the list, as one on the list's button does.
    await wrapper.find('[data-option="rotation"] .option-label').trigger('click');
    expect(rotation.attributes('aria-expanded')).toBe('true');
    expect(document.activeElement).toBe(rotation.element);
    expect(wrapper.findAll('[role="option"]').map((o) => [o.attributes('data-value'), o.text()])).toEqual([
      ['0', '0° (默认)'],
      ['90', '90°'],
      ['180', '180°'],
      ['270', '270°'],
    ]);
    expect(wrapper.find('input[type="text"]').attributes('placeholder')).toBe('Quorvel | 设备投屏');
    expect(wrapper.findAll('.control-section').map((s) => s.findAll('.control-label').map((b) => b.text()))).toEqual([
      ['返回', '主页', '多任务', '电源', '截屏'],
      ['竖屏', '横屏', '自动旋转'],
      ['音量+', '音量-', '静音'],
    ]);
    expect(controlButton('电源').classes()).toContain('is-danger');
    expect(wrapper.findAll('.tips li')).toHaveLength(4);
  });

  it('subscribes to both events before reading, reads the status last, and ends both subscriptions', async () => {
    host.on('get_scrcpy_status', { running: true, serial: 'PIXEL001' });
    await mountPage();
    const order = host.calls
      .filter((c) => c.cmd !== 'plugin:event|unlisten')
      .map((c) => (c.cmd === 'plugin:event|listen' ? `listen ${c.args.event}` : c.cmd));
    expect(order).toEqual([
      'listen dashboard-updated',
      'listen scrcpy-status-updated',
      'get_cached_dashboard',
      'request_dashboard_refresh',
      'get_scrcpy_status',
    ]);
    // Mirroring started on an earlier visit still shows, and cannot be started twice.
    expect(chip()).toBe('Running');
    expect(isDisabled(startButton())).toBe(true);
    expect(isDisabled(stopButton())).toBe(false);
    wrapper.unmount();
    wrapper = null;
    await flushPromises();
    expect(host.subscriptions().ended).toBe(2);
  });

  it.each([
    ['the status subscription fails', 'plugin:event|listen', true],
    ['the cached read fails', 'get_cached_dashboard', true],
    ['the refresh request fails', 'request_dashboard_refresh', false],
  ])('when %s the status is read only if the header got that far', async (_name, cmd, skipsStatus) => {
    const denied = fail('denied');
    if (cmd === 'plugin:event|listen') {
      // Only the page's own subscription is refused; the dashboard's goes through.
      host.on(cmd, (args) => (args.event === 'scrcpy-status-updated' ? denied() : 100));
    } else {
      host.on(cmd, denied);
    }
    host.on('get_scrcpy_status', { running: true, serial: 'PIXEL001' });
    wrapper = mount(MirroringPage, { attachTo: document.body });
    await flushPromises();
    const prefix = skipsStatus ? '初始化设备信息失败' : '读取设备信息失败';
    expect(errorToasts()).toEqual([[`${prefix}：denied`, 4200]]);
    expect(host.callsOf('get_scrcpy_status')).toHaveLength(skipsStatus ? 0 : 1);
    expect(chip()).toBe(skipsStatus ? 'Stopped' : 'Running');
  });

  it('a failed status read leaves the page at Stopped and shows nothing', async () => {
    host.on('get_scrcpy_status', fail('boom'));
    await mountPage();
    expect(chip()).toBe('Stopped');
    expect(toasts.seen).toEqual([]);
  });

  it('starts with the options chosen in the form, then stops', async () => {
    await mountPage();
    expect(chip()).toBe('Stopped');
    expect(isDisabled(stopButton())).toBe(true);

    const slider = (key) => wrapper.find(`[data-option="${key}"] input`);
    await slider('maxResolution').setValue('1080');
    await slider('fps').setValue('30');
    expect(wrapper.findAll('.slider-value').map((v) => v.text())).toEqual(['1080px', '30', '8 M']);
    await wrapper.find('[data-option="alwaysOnTop"] input').setValue(false);
    await wrapper.find('[data-option="showTouches"] input').setValue(true);
    await wrapper.find('[data-option="rotation"] [role="combobox"]').trigger('click');
    await wrapper.find('[role="option"][data-value="90"]').trigger('click');
    await wrapper.find('[data-option="lockDeviceOrientation"] input').setValue(true);
    await wrapper.find('input[type="text"]').setValue('  镜像 ');

    await startButton().trigger('click');
    await flushPromises();
    const [call] = host.callsOf('start_scrcpy');
    expect(call.args.serial).toBe('PIXEL001');
    expect(call.args.options).toEqual({
      ...buildLaunchOptions(defaultLaunchForm()),
      maxResolution: 1080,
      fps: 30,
      alwaysOnTop: false,
      showTouches: true,
      rotation: '90',
      lockDeviceOrientation: true,
      windowTitle: '镜像',
    });
    expect(chip()).toBe('Running');
    expect(wrapper.find('.status-chip').classes()).toContain('is-running');
    expect(isDisabled(startButton())).toBe(true);

    await stopButton().trigger('click');
    await flushPromises();
    expect(host.callsOf('stop_scrcpy')).toEqual([expect.objectContaining({ args: {} })]);
    expect(chip()).toBe('Stopped');
    expect(isDisabled(startButton())).toBe(false);
  });

  it.each([
    ['start', 'start_scrcpy', '投屏已在运行，请先停止当前会话', '启动投屏失败：投屏已在运行，请先停止当前会话'],
    ['stop', 'stop_scrcpy', '投屏状态锁异常', '停止投屏失败：投屏状态锁异常'],
  ])('a failed %s shows its error and frees the buttons', async (which, cmd, err, shown) => {
    if (which === 'stop') host.on('get_scrcpy_status', { running: true, serial: 'PIXEL001' });
    host.on(cmd, fail(err));
    await mountPage();
    await (which === 'start' ? startButton() : stopButton()).trigger('click');
    await flushPromises();
    expect(errorToasts()).toEqual([[shown, 4200]]);
    expect(chip()).toBe(which === 'start' ? 'Stopped' : 'Running');
    expect(isDisabled(which === 'start' ? startButton() : stopButton())).toBe(false);
  });

  it('follows status events, and one that says stopped frees a pending start early', async () => {
    await mountPage();
    host.emit('scrcpy-status-updated', { running: true, serial: 'PIXEL001' });
    await flushPromises();
    expect(chip()).toBe('Running');
    host.emit('scrcpy-status-updated', { running: false, serial: null });
    await flushPromises();
    expect(chip()).toBe('Stopped');

    const answer = deferred();
    host.on('start_scrcpy', () => answer.promise);
    await startButton().trigger('click');
    await flushPromises();
    expect(isDisabled(startButton())).toBe(true);
    await startButton().trigger('click');
    expect(host.callsOf('start_scrcpy')).toHaveLength(1);

    host.emit('scrcpy-status-updated', null);
    await flushPromises();
    expect(isDisabled(startButton())).toBe(false);
    // The answer, coming last, has the final word.
    answer.resolve({ running: true, serial: 'PIXEL001' });
    await flushPromises();
    expect(chip()).toBe('Running');
  });

  it('a snapshot without devices stops the chip and disables start', async () => {
    await mountPage();
    host.emit('scrcpy-status-updated', { running: true, serial: 'PIXEL001' });
    await flushPromises();
    host.emit('dashboard-updated', placeholderSnapshot());
    await flushPromises();
    expect(chip()).toBe('Stopped');
    expect(isDisabled(startButton())).toBe(true);
    expect(wrapper.findAll('.control-btn').every(isDisabled)).toBe(true);
  });

  it('a device back after a snapshot without devices reads the status again and shows its answer', async () => {
    host.on('get_scrcpy_status', { running: true, serial: 'PIXEL001' });
    await mountPage();
    expect(host.callsOf('get_scrcpy_status')).toHaveLength(1);
    // Another snapshot with devices is no return: nothing is read.
    host.emit('dashboard-updated', readySnapshot());
    await flushPromises();
    expect(host.callsOf('get_scrcpy_status')).toHaveLength(1);

    host.emit('dashboard-updated', placeholderSnapshot());
    await flushPromises();
    expect(chip()).toBe('Stopped');
    expect(host.callsOf('get_scrcpy_status')).toHaveLength(1);

    // The client went on running while the phone was away.
    host.emit('dashboard-updated', readySnapshot());
    await flushPromises();
    expect(host.callsOf('get_scrcpy_status')).toHaveLength(2);
    expect(chip()).toBe('Running');
    expect(isDisabled(stopButton())).toBe(false);
    expect(isDisabled(startButton())).toBe(true);

    // It ended meanwhile: the page says so; a failed read says Stopped, quietly.
    host.emit('dashboard-updated', placeholderSnapshot());
    host.on('get_scrcpy_status', { running: false, serial: null });
    host.emit('dashboard-updated', readySnapshot());
    await flushPromises();
    expect(chip()).toBe('Stopped');
    expect(isDisabled(startButton())).toBe(false);
    host.on('get_scrcpy_status', { running: true, serial: 'PIXEL001' });
    host.emit('scrcpy-status-updated', { running: true, serial: 'PIXEL001' });
    host.emit('dashboard-updated', placeholderSnapshot());
    host.on('get_scrcpy_status', fail('boom'));
    host.emit('dashboard-updated', readySnapshot());
    await flushPromises();
    expect(chip()).toBe('Stopped');
    expect(toasts.seen).toEqual([]);
  });

  it.each(['--', '未检测', '未检测到设备', '设备未就绪'])(
    'with the selected serial %j the controls are disabled and start asks for a device',
    async (serial) => {
      await mountPage({ snapshot: readySnapshot({ serial }) });
      expect(wrapper.findAll('.control-btn').every(isDisabled)).toBe(true);
      expect(isDisabled(startButton())).toBe(false);
      await startButton().trigger('click');
      await flushPromises();
      expect(host.callsOf('start_scrcpy')).toEqual([]);
      expect(errorToasts()).toEqual([['请先选择可用设备', 4200]]);
    },
  );

  const everyButton = CONTROL_SECTIONS.flatMap((s) => s.actions.map((a) => [a.label, a.command, a.args]));
  it('every control button sends its command with the usable serial', async () => {
    await mountPage({ snapshot: readySnapshot({ serial: ' PIXEL001 ' }) });
    for (const [label] of everyButton) {
      await controlButton(label).trigger('click');
      await flushPromises();
    }
    expect(host.calls.filter((c) => c.cmd.startsWith('s')).map((c) => [c.cmd, c.args])).toEqual([
      ['send_device_key', { serial: 'PIXEL001', key: 'back' }],
      ['send_device_key', { serial: 'PIXEL001', key: 'home' }],
      ['send_device_key', { serial: 'PIXEL001', key: 'app_switch' }],
      ['send_device_key', { serial: 'PIXEL001', key: 'power' }],
      ['send_device_key', { serial: 'PIXEL001', key: 'screenshot' }],
      ['set_device_rotation', { serial: 'PIXEL001', mode: 'portrait' }],
      ['set_device_rotation', { serial: 'PIXEL001', mode: 'landscape' }],
      ['set_device_rotation', { serial: 'PIXEL001', mode: 'auto' }],
      ['set_device_volume', { serial: 'PIXEL001', action: 'up' }],
      ['set_device_volume', { serial: 'PIXEL001', action: 'down' }],
      ['set_device_volume', { serial: 'PIXEL001', action: 'mute' }],
    ]);
    expect(toasts.seen).toEqual([]);
  });

  it.each([
    ['返回', 'send_device_key', '按键执行失败：error: device offline'],
    ['横屏', 'set_device_rotation', '屏幕控制失败：error: device offline'],
    ['静音', 'set_device_volume', '音量控制失败：error: device offline'],
  ])('a failed %s shows "%s" with its label', async (label, cmd, shown) => {
    host.on(cmd, fail('error: device offline'));
    await mountPage();
    await controlButton(label).trigger('click');
    await flushPromises();
    expect(errorToasts()).toEqual([[shown, 4200]]);
    expect(isDisabled(controlButton(label))).toBe(false);
  });

  it('holds every control button while one call runs or the dashboard refreshes', async () => {
    const answer = deferred();
    host.on('send_device_key', () => answer.promise);
    await mountPage();
    await controlButton('电源').trigger('click');
    await flushPromises();
    expect(wrapper.findAll('.control-btn').every(isDisabled)).toBe(true);
    await controlButton('主页').trigger('click');
    answer.resolve(null);
    await flushPromises();
    expect(host.callsOf('send_device_key').map((c) => c.args.key)).toEqual(['power']);

    await wrapper.find('button[aria-label="刷新设备信息"]').trigger('click');
    await flushPromises();
    expect(wrapper.findAll('.control-btn').every(isDisabled)).toBe(true);
    host.emit('dashboard-updated', readySnapshot());
    await flushPromises();
    expect(wrapper.findAll('.control-btn').some(isDisabled)).toBe(false);
  });
});
