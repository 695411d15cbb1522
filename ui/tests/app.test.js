import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createMemoryHistory } from 'vue-router';
import App from '../src/App.vue';
import { createAppRouter } from '../src/router.js';
import { captureToasts } from './capture-toasts.js';
import { deferred, fail, installMockBridge } from './mock-bridge.js';
import { readySnapshot } from './fixtures.js';

describe('shell', () => {
  let host;
  let toasts;
  beforeEach(() => {
    host = installMockBridge();
    host.on('get_cached_dashboard', readySnapshot());
    toasts = captureToasts();
  });
  afterEach(() => {
    toasts.stop();
    host.uninstall();
    document.body.innerHTML = '';
  });

  async function mountApp(path = '/') {
    const router = createAppRouter(createMemoryHistory());
    router.push(path);
    await router.isReady();
    const wrapper = mount(App, { global: { plugins: [router] }, attachTo: document.body });
    await flushPromises();
    return { wrapper, router };
  }

  it('shows the version and the maximized state and subscribes to resizes', async () => {
    host.on('plugin:window|is_maximized', true);
    const { wrapper } = await mountApp();
    expect(wrapper.find('.titlebar-version').text()).toBe('v0.1.0');
    expect(wrapper.find('.win-toggle').attributes('title')).toBe('还原');
    expect(host.subscriptions().listened).toContain('quorvel://resize');
  });

  it('without a version it skips the maximized read and the subscription', async () => {
    host.on('plugin:app|version', fail('refused'));
    const { wrapper } = await mountApp();
    expect(wrapper.find('.titlebar-version').text()).toBe('v--');
    expect(host.callsOf('plugin:window|is_maximized')).toHaveLength(0);
    expect(host.subscriptions().listened).not.toContain('quorvel://resize');
  });

  it('re-reads the maximized state on a resize the page did not start', async () => {
    let maximized = false;
    host.on('plugin:window|is_maximized', () => maximized);
    const { wrapper } = await mountApp();
    expect(wrapper.find('.win-toggle').attributes('title')).toBe('最大化');
    maximized = true;
    host.emit('quorvel://resize', { width: 1920, height: 1080 });
    await flushPromises();
    expect(wrapper.find('.win-toggle').attributes('title')).toBe('还原');
  });

  // The file page's heading differs from its sidebar entry.
  it.each([
    ['/', '设备总览', '设备总览'],
    ['/nowhere/at/all', '设备总览', '设备总览'],
    ['/control', '投屏控制', '投屏控制'],
    ['/files', '文件互传', '文件管理'],
    ['/apps', '应用管理', '应用管理'],
  ])('route %s shows %s', async (path, title, navLabel) => {
    const { wrapper } = await mountApp(path);
    expect(wrapper.find('.page-area h1').text()).toBe(title);
    expect(wrapper.find('.nav-link.is-active').text()).toBe(navLabel);
  });

  it.each([
    ['/flash', '刷写工具', '这里将放置固件包选择、校验与刷写流程。'],
    ['/root', 'Root 专区', '这里将放置 Root 检测、修复与权限工具。'],
    ['/terminal', 'ADB 终端', '这里将放置命令执行历史与交互终端能力。'],
  ])('placeholder route %s', async (path, title, desc) => {
    const { wrapper } = await mountApp(path);
    expect(wrapper.find('.route-placeholder h2').text()).toBe(title);
    expect(wrapper.find('.route-placeholder p').text()).toBe(desc);
  });

  it('has the four navigation entries in order', async () => {
    const { wrapper } = await mountApp();
    expect(wrapper.find('nav').attributes('aria-label')).toBe('主导航');
    expect(wrapper.findAll('.nav-link').map((l) => [l.attributes('href'), l.text()])).toEqual([
      ['/home', '设备总览'],
      ['/control', '投屏控制'],
      ['/files', '文件管理'],
      ['/apps', '应用管理'],
    ]);
  });

  it('every page visit reads the cached snapshot and asks for a refresh again', async () => {
    const { router } = await mountApp('/home');
    await router.push('/control');
    await flushPromises();
    await router.push('/home');
    await flushPromises();
    expect(host.callsOf('get_cached_dashboard')).toHaveLength(3);
    expect(host.callsOf('request_dashboard_refresh')).toHaveLength(3);
    // Each left page ended its subscriptions: the overview's one, and the
    // mirroring page's two (the dashboard and the mirroring status).
    expect(host.subscriptions().ended).toBe(3);
  });

  it('the terminal button is busy while the terminal starts and toasts a failure', async () => {
    const answer = deferred();
    host.on('open_adb_terminal', () => answer.promise);
    const { wrapper } = await mountApp();
    const button = wrapper.find('.terminal-btn');
    expect(button.text()).toBe('ADB 终端');
    await button.trigger('click');
    expect(button.text()).toBe('启动中...');
    expect(button.attributes('disabled')).toBeDefined();
    answer.reject('未找到 adb，请确认 Android platform-tools 已安装。');
    await flushPromises();
    expect(button.text()).toBe('ADB 终端');
    expect(host.callsOf('open_adb_terminal').map((c) => c.args)).toEqual([{}]);
    expect(toasts.seen).toEqual([
      { message: '启动 ADB 终端失败：未找到 adb，请确认 Android platform-tools 已安装。', tone: 'error', duration: 3200 },
    ]);
  });

  describe('title bar', () => {
    // Pointer events as the view sends them: a press on the bar, then motion
    // and release on the window (the pointer soon leaves the bar).
    const press = (bar, init = {}) =>
      bar.trigger('mousedown', { button: 0, buttons: 1, detail: 1, clientX: 300, clientY: 20, ...init });
    const motion = (x, y, buttons = 1) =>
      window.dispatchEvent(new MouseEvent('mousemove', { clientX: x, clientY: y, buttons }));
    const release = () => window.dispatchEvent(new MouseEvent('mouseup', { button: 0, buttons: 0 }));
    const drags = () => host.callsOf('plugin:window|start_dragging').length;

    it('moves the window once the pointer travels with the button held, once per press', async () => {
      const { wrapper } = await mountApp();
      const bar = wrapper.find('.titlebar');
      await press(bar);
      motion(302, 22); // within the few pixels a press may wobble
      await flushPromises();
      expect(drags()).toBe(0);
      motion(300, 24);
      motion(340, 60);
      await flushPromises();
      expect(host.callsOf('plugin:window|start_dragging').map((c) => c.args)).toEqual([{ label: 'main' }]);
      // The window manager has the pointer now; the page asks nothing more.
      motion(400, 90);
      release();
      await flushPromises();
      expect(drags()).toBe(1);
    });

    it.each([
      ['a quick click (press and release at once)', () => release()],
      ['motion after a release the page did not see', () => motion(360, 80, 0)],
      ['the window losing focus', () => window.dispatchEvent(new Event('blur'))],
    ])('%s ends the press without a move', async (_name, end) => {
      const { wrapper } = await mountApp();
      await press(wrapper.find('.titlebar'));
      end();
      motion(380, 90); // even were a button held now, that press is over
      await flushPromises();
      expect(drags()).toBe(0);
    });

    it('two quick clicks toggle maximize; presses that do not start a sequence never move', async () => {
      const { wrapper } = await mountApp();
      const bar = wrapper.find('.titlebar');
      await press(bar);
      release();
      await press(bar, { detail: 2 });
      motion(360, 80);
      release();
      await bar.trigger('dblclick');
      await press(bar, { button: 1, buttons: 4 });
      motion(360, 80, 4);
      await flushPromises();
      expect(drags()).toBe(0);
      expect(host.callsOf('plugin:window|toggle_maximize').map((c) => c.args)).toEqual([{ label: 'main' }]);
      expect(host.callsOf('plugin:window|is_maximized')).toHaveLength(2);
    });

    it('window buttons act without dragging or toggling on double click', async () => {
      const { wrapper } = await mountApp();
      const [minimize, toggle, close] = wrapper.findAll('.win-btn');
      expect([minimize, toggle, close].map((b) => b.attributes('title'))).toEqual(['最小化', '最大化', '关闭']);
      await toggle.trigger('mousedown', { button: 0, buttons: 1, detail: 1, clientX: 1130, clientY: 20 });
      window.dispatchEvent(new MouseEvent('mousemove', { clientX: 1180, clientY: 60, buttons: 1 }));
      await toggle.trigger('dblclick');
      await minimize.trigger('click');
      await close.trigger('click');
      await flushPromises();
      expect(host.callsOf('plugin:window|start_dragging')).toHaveLength(0);
      expect(host.callsOf('plugin:window|toggle_maximize')).toHaveLength(0);
      expect(host.callsOf('plugin:window|minimize')).toHaveLength(1);
      expect(host.callsOf('plugin:window|close')).toHaveLength(1);
    });

    it('a second right click releases the first menu; the chosen item runs', async () => {
      let rid = 40;
      const popups = [];
      host
        .on('plugin:window|is_maximized', true)
        .on('plugin:menu|new', () => ++rid)
        .on('plugin:menu|popup', ({ rid: r }) => {
          const d = deferred();
          popups.push({ rid: r, d });
          return d.promise;
        });
      const { wrapper } = await mountApp();
      const bar = wrapper.find('.titlebar');
      await bar.trigger('contextmenu');
      await flushPromises();
      await bar.trigger('contextmenu');
      await flushPromises();
      expect(host.callsOf('plugin:resources|close').map((c) => c.args)).toEqual([{ rid: 41 }]);
      expect(host.callsOf('plugin:menu|new')[1].args.items).toEqual([
        { id: 'window-minimize', text: '最小化', enabled: true },
        { id: 'window-toggle', text: '还原', enabled: true },
        { id: 'window-close', text: '关闭', enabled: true },
      ]);
      popups[0].d.resolve(null);
      popups[1].d.resolve('window-minimize');
      await flushPromises();
      expect(host.callsOf('plugin:window|minimize')).toHaveLength(1);
    });
  });
});
