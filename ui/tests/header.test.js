import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { defineComponent, h } from 'vue';
import DeviceHeaderBar from '../src/components/DeviceHeaderBar.vue';
import { deviceStateLabel, useDeviceHeader, usableSerialOf } from '../src/lib/device-header.js';
import { captureToasts } from './capture-toasts.js';
import { deferred, fail, installMockBridge } from './mock-bridge.js';
import { placeholderSnapshot, readySnapshot } from './fixtures.js';

// A page that owns the header state, as every real page does.
function mountHeader({ onReset } = {}) {
  let header;
  const Page = defineComponent({
    setup() {
      header = useDeviceHeader({ onReset });
      return () => h('div', [h(DeviceHeaderBar, { header })]);
    },
  });
  const wrapper = mount(Page, { attachTo: document.body });
  return { wrapper, header: () => header };
}

describe('DeviceHeaderBar', () => {
  let host;
  let toasts;
  beforeEach(() => {
    host = installMockBridge();
    toasts = captureToasts();
  });
  afterEach(() => {
    toasts.stop();
    host.uninstall();
    document.body.innerHTML = '';
  });

  const commandNames = () => host.calls.map((c) => c.cmd);
  const rows = (w) => w.findAll('.device-row');

  it('subscribes, reads the cached snapshot, then asks for a refresh', async () => {
    host.on('get_cached_dashboard', readySnapshot());
    const { wrapper } = mountHeader();
    await flushPromises();
    expect(commandNames()).toEqual(['plugin:event|listen', 'get_cached_dashboard', 'request_dashboard_refresh']);
    expect(host.calls[0].args.event).toBe('dashboard-updated');
    expect(wrapper.find('.picker-text').text()).toBe('Pixel 8');
    wrapper.unmount();
    await flushPromises();
    expect(host.subscriptions().ended).toBe(1);
  });

  it('stays loading after a refresh until "dashboard-updated" arrives', async () => {
    host.on('get_cached_dashboard', readySnapshot());
    const { wrapper, header } = mountHeader();
    await flushPromises();
    const refresh = wrapper.find('button[aria-label="刷新设备信息"]');
    expect(header().state.dashboardLoading).toBe(true);
    expect(refresh.attributes('disabled')).toBeDefined();
    expect(wrapper.find('.refresh-icon').classes()).toContain('is-spinning');

    host.emit('dashboard-updated', readySnapshot({ name: 'Pixel_8' }));
    await flushPromises();
    expect(header().state.dashboardLoading).toBe(false);
    expect(refresh.attributes('disabled')).toBeUndefined();

    await refresh.trigger('click');
    await flushPromises();
    expect(host.callsOf('request_dashboard_refresh')).toHaveLength(2);
    expect(header().state.dashboardLoading).toBe(true);
    host.emit('dashboard-updated', placeholderSnapshot());
    await flushPromises();
    expect(header().state.dashboardLoading).toBe(false);
    expect(wrapper.find('.picker-text').text()).toBe('未检测到设备');
  });

  it('turns the refresh icon in eight steps a turn while loading, and holds it still after', async () => {
    // Only the marks' timer is faked: the bridge's promises run as usual.
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      host.on('get_cached_dashboard', readySnapshot());
      const { wrapper } = mountHeader();
      await flushPromises();
      const button = wrapper.find('button[aria-label="刷新设备信息"]').element;
      const step = () => button.style.getPropertyValue('--spin-step');
      const seen = [step()];
      for (let i = 0; i < 9; i += 1) {
        vi.advanceTimersByTime(100);
        seen.push(step());
      }
      expect(seen).toEqual(['0', '1', '2', '3', '4', '5', '6', '7', '0', '1']);

      host.emit('dashboard-updated', readySnapshot());
      await flushPromises();
      vi.advanceTimersByTime(1000);
      expect(step()).toBe('1');
      expect(wrapper.find('.refresh-icon').classes()).not.toContain('is-spinning');
      expect(vi.getTimerCount()).toBe(0);
      wrapper.unmount();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['the subscription', 'plugin:event|listen', '初始化设备信息失败：denied', ['plugin:event|listen']],
    ['the cached read', 'get_cached_dashboard', '初始化设备信息失败：denied', ['plugin:event|listen', 'get_cached_dashboard']],
    [
      'the refresh request',
      'request_dashboard_refresh',
      '读取设备信息失败：denied',
      ['plugin:event|listen', 'get_cached_dashboard', 'request_dashboard_refresh'],
    ],
  ])('a failure of %s toasts once and ends loading', async (_what, cmd, text, called) => {
    host.on(cmd, fail('denied'));
    const { header } = mountHeader();
    await flushPromises();
    expect(commandNames()).toEqual(called);
    expect(toasts.seen).toEqual([{ message: text, tone: 'error', duration: 4200 }]);
    expect(header().state.dashboardLoading).toBe(false);
    expect(header().state.errorText).toBe('');
  });

  it('toasts the same error twice when it happens twice', async () => {
    host.on('get_cached_dashboard', readySnapshot()).on('request_dashboard_refresh', fail('adb gone'));
    const { wrapper } = mountHeader();
    await flushPromises();
    await wrapper.find('button[aria-label="刷新设备信息"]').trigger('click');
    await flushPromises();
    expect(toasts.seen.map((t) => t.message)).toEqual(['读取设备信息失败：adb gone', '读取设备信息失败：adb gone']);
  });

  describe('device switching', () => {
    async function mountReady() {
      host.on('get_cached_dashboard', readySnapshot());
      const mounted = mountHeader();
      await flushPromises();
      host.emit('dashboard-updated', readySnapshot());
      await flushPromises();
      return mounted;
    }

    it('lists the devices with their state and switches to the chosen one', async () => {
      const { wrapper, header } = await mountReady();
      await wrapper.find('.device-picker').trigger('click');
      expect(rows(wrapper).map((r) => [r.find('.row-name').text(), r.find('.row-serial').text(), r.find('.row-state').text()])).toEqual([
        ['Pixel 8', 'PIXEL001', '在线'],
        ['小米 13', 'XIAOMI02', '在线'],
      ]);
      expect(rows(wrapper)[0].classes()).toContain('is-active');

      await rows(wrapper)[1].trigger('click');
      await flushPromises();
      expect(host.callsOf('select_active_device').map((c) => c.args)).toEqual([{ serial: 'XIAOMI02' }]);
      expect(header().state.dashboardLoading).toBe(true);
      expect(rows(wrapper)).toHaveLength(0);

      host.emit('dashboard-updated', readySnapshot({ serial: 'XIAOMI02', name: 'Xiaomi_13' }));
      await flushPromises();
      expect(header().state.dashboardLoading).toBe(false);
      expect(wrapper.find('.picker-text').text()).toBe('小米 13');
    });

    it('choosing the selected device only closes the list', async () => {
      const { wrapper } = await mountReady();
      await wrapper.find('.device-picker').trigger('click');
      await rows(wrapper)[0].trigger('click');
      await flushPromises();
      expect(host.callsOf('select_active_device')).toHaveLength(0);
      expect(rows(wrapper)).toHaveLength(0);
    });

    it('ignores a choice while a refresh is in flight and keeps the list open', async () => {
      const { wrapper, header } = await mountReady();
      await wrapper.find('.device-picker').trigger('click');
      header().state.dashboardLoading = true;
      await rows(wrapper)[1].trigger('click');
      await flushPromises();
      expect(host.callsOf('select_active_device')).toHaveLength(0);
      expect(rows(wrapper)).toHaveLength(2);
    });

    it('a failed switch toasts the error and ends loading', async () => {
      host.on('select_active_device', fail('请先选择可用设备'));
      const { wrapper, header } = await mountReady();
      await wrapper.find('.device-picker').trigger('click');
      await rows(wrapper)[1].trigger('click');
      await flushPromises();
      expect(toasts.seen.map((t) => t.message)).toEqual(['切换设备失败：请先选择可用设备']);
      expect(header().state.dashboardLoading).toBe(false);
    });

    it('a snapshot without devices disables the picker, closes menus and runs the page reset', async () => {
      let resets = 0;
      host.on('get_cached_dashboard', readySnapshot());
      const { wrapper, header } = mountHeader({ onReset: () => resets++ });
      await flushPromises();
      await wrapper.find('.device-picker').trigger('click');
      expect(header().state.deviceMenuOpen).toBe(true);
      host.emit('dashboard-updated', placeholderSnapshot());
      await flushPromises();
      expect(header().state.deviceMenuOpen).toBe(false);
      expect(resets).toBe(1);
      expect(wrapper.find('.device-picker').attributes('disabled')).toBeDefined();
      expect(wrapper.find('.picker-text').text()).toBe('未检测到设备');
    });

    it('a press outside the picker or Escape closes the menus', async () => {
      const { wrapper, header } = await mountReady();
      await wrapper.find('.device-picker').trigger('click');
      document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      expect(header().state.deviceMenuOpen).toBe(false);
      await wrapper.find('.power-btn').trigger('click');
      expect(header().state.powerMenuOpen).toBe(true);
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      expect(header().state.powerMenuOpen).toBe(false);
    });

    it('ignores answers that are not snapshots', async () => {
      host.on('get_cached_dashboard', 'not a snapshot');
      const { header } = mountHeader();
      await flushPromises();
      host.emit('dashboard-updated', [1, 2]);
      await flushPromises();
      expect(header().state.pageSnapshot.selectedDevice.name).toBe('等待识别设备');
    });
  });

  describe('reboot menu', () => {
    async function openMenu(snapshot) {
      host.on('get_cached_dashboard', snapshot);
      const mounted = mountHeader();
      await flushPromises();
      await mounted.wrapper.find('.power-btn').trigger('click');
      return mounted;
    }

    it('lists the five modes and sends the chosen one with the trimmed serial', async () => {
      host.on('reboot_device', '已发送重启到 Recovery 指令');
      const { wrapper } = await openMenu(readySnapshot({ serial: ' PIXEL001 ' }));
      const items = wrapper.findAll('.reboot-item');
      expect(items.map((i) => i.text())).toEqual([
        '重启到 系统',
        '重启到 Fastboot',
        '重启到 FastbootD',
        '重启到 Recovery',
        '重启到 EDL (9008)',
      ]);
      await items[3].trigger('click');
      await flushPromises();
      expect(host.callsOf('reboot_device').map((c) => c.args)).toEqual([{ serial: 'PIXEL001', mode: 'recovery' }]);
      expect(toasts.seen).toEqual([{ message: '已发送重启到 Recovery 指令', tone: 'success', duration: 3600 }]);
      expect(wrapper.findAll('.reboot-item')).toHaveLength(0);
    });

    it.each([
      [0, 'system'],
      [1, 'fastboot'],
      [2, 'fastbootd'],
      [3, 'recovery'],
      [4, 'edl'],
    ])('item %i sends the mode %s', async (index, mode) => {
      const { wrapper } = await openMenu(readySnapshot());
      await wrapper.findAll('.reboot-item')[index].trigger('click');
      await flushPromises();
      expect(host.callsOf('reboot_device').map((c) => c.args)).toEqual([{ serial: 'PIXEL001', mode }]);
    });

    it('a failed reboot names the option right before 失败', async () => {
      host.on('reboot_device', fail("error: device 'PIXEL001' not found"));
      const { wrapper, header } = await openMenu(readySnapshot());
      await wrapper.findAll('.reboot-item')[3].trigger('click');
      await flushPromises();
      expect(toasts.seen).toEqual([
        { message: "重启到 Recovery失败：error: device 'PIXEL001' not found", tone: 'error', duration: 4600 },
      ]);
      expect(header().state.rebooting).toBe(false);
    });

    it('blocks the power button while a reboot runs', async () => {
      const answer = deferred();
      host.on('reboot_device', () => answer.promise);
      const { wrapper, header } = await openMenu(readySnapshot());
      await wrapper.findAll('.reboot-item')[0].trigger('click');
      expect(header().state.rebooting).toBe(true);
      expect(wrapper.find('.power-btn').attributes('disabled')).toBeDefined();
      answer.resolve('已发送重启到 系统 指令');
      await flushPromises();
      expect(header().state.rebooting).toBe(false);
      expect(host.callsOf('reboot_device').map((c) => c.args.mode)).toEqual(['system']);
    });

    it.each(['--', '未检测', '设备未就绪'])('disables every item for the serial %s', async (serial) => {
      const { wrapper } = await openMenu(readySnapshot({ serial }));
      const items = wrapper.findAll('.reboot-item');
      expect(items).toHaveLength(5);
      expect(items.every((i) => i.attributes('disabled') !== undefined)).toBe(true);
    });
  });
});

describe('header helpers', () => {
  it.each([
    ['--', ''],
    ['未检测', ''],
    ['未检测到', ''],
    ['未检测到设备', ''],
    ['设备未就绪', ''],
    ['unknown', ''],
    ['', ''],
    [undefined, ''],
    ['Unknown', 'Unknown'],
    [' ABC ', 'ABC'],
    ['127.0.0.1:5555', '127.0.0.1:5555'],
  ])('usableSerialOf(%j) is %j', (serial, usable) => {
    expect(usableSerialOf(serial)).toBe(usable);
  });

  it.each([
    ['device', '在线'],
    ['DEVICE', '在线'],
    ['offline', '离线'],
    ['unauthorized', '未授权'],
    ['recovery', 'recovery'],
    ['', '未知'],
  ])('deviceStateLabel(%j) is %j', (state, label) => {
    expect(deviceStateLabel(state)).toBe(label);
  });
});

describe('the page hooks of the header state', () => {
  it('resets on every snapshot without devices and reconnects only when devices follow one', () => {
    const seen = [];
    const header = useDeviceHeader({ onReset: () => seen.push('reset'), onReconnect: () => seen.push('back') });
    // The first snapshot is no return, whatever it holds.
    header.applySnapshot(readySnapshot());
    header.applySnapshot(readySnapshot());
    expect(seen).toEqual([]);
    header.applySnapshot(placeholderSnapshot());
    header.applySnapshot('not a snapshot');
    header.applySnapshot(placeholderSnapshot());
    header.applySnapshot(readySnapshot());
    header.applySnapshot(readySnapshot());
    expect(seen).toEqual(['reset', 'reset', 'back']);

    const late = [];
    const fresh = useDeviceHeader({ onReset: () => late.push('reset'), onReconnect: () => late.push('back') });
    fresh.applySnapshot(placeholderSnapshot());
    fresh.applySnapshot(readySnapshot());
    expect(late).toEqual(['reset', 'back']);
  });
});
