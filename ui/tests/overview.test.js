import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import HomePage from '../src/pages/HomePage.vue';
import {
  RING_CIRCUMFERENCE,
  batteryStatusText,
  leadingPercent,
  ringCaption,
  ringDashOffset,
} from '../src/lib/overview.js';
import { installMockBridge } from './mock-bridge.js';
import { READY_DETAILS, placeholderSnapshot, readySnapshot } from './fixtures.js';

describe('ring readers', () => {
  it.each([
    ['42% | 68.1 GB 可用 / 118.0 GB', 42],
    ['81% / Charging', 81],
    ['1234%', 123],
    ['--', 0],
    ['', 0],
    ['level 7', 7],
  ])('leadingPercent(%j) is %j', (text, percent) => {
    expect(leadingPercent(text)).toBe(percent);
  });

  it.each([
    ['63% | 4.9 GB / 7.8 GB', '4.9 GB / 7.8 GB'],
    ['  50%|a|b  ', 'a|b'],
    ['4.9 GB / 7.8 GB', '4.9 GB / 7.8 GB'],
    ['--', '--'],
  ])('ringCaption(%j) is %j', (text, caption) => {
    expect(ringCaption(text)).toBe(caption);
  });

  it.each([
    ['81% / Not Charging', '81% / 未充电'],
    ['81% / Charging', '81% / 充电中'],
    ['40% / Discharging', '40% / 放电中'],
    ['100% / Full', '100% / 已充满'],
    ['--% / Unknown', '--% / 未知'],
    ['5% / charging', '5% / charging'],
  ])('batteryStatusText(%j) is %j', (text, shown) => {
    expect(batteryStatusText(text)).toBe(shown);
  });

  it.each([
    [0, RING_CIRCUMFERENCE],
    [50, RING_CIRCUMFERENCE / 2],
    [100, 0],
    [123, 0],
    [-5, RING_CIRCUMFERENCE],
    [NaN, RING_CIRCUMFERENCE],
  ])('ringDashOffset(%j)', (percent, offset) => {
    expect(ringDashOffset(percent)).toBeCloseTo(offset, 6);
  });

  it('uses the circumference of a radius-28 circle', () => {
    expect(RING_CIRCUMFERENCE).toBeCloseTo(175.93, 2);
  });
});

describe('overview page', () => {
  let host;
  beforeEach(() => (host = installMockBridge()));
  afterEach(() => host.uninstall());

  async function showPage(snapshot) {
    host.on('get_cached_dashboard', snapshot);
    const wrapper = mount(HomePage);
    await flushPromises();
    return wrapper;
  }

  const cards = (w) => Object.fromEntries(w.findAll('.device-card').map((c) => [c.attributes('data-label'), c.find('.card-value').text()]));
  const details = (w) => w.findAll('.detail').map((d) => [d.find('.detail-k').text(), d.find('.detail-v').text()]);
  const rings = (w) =>
    w.findAll('.ring').map((r) => ({
      label: r.find('.ring-label').text(),
      percent: r.find('.ring-percent').text(),
      caption: r.find('.ring-caption').text(),
      offset: Number(r.find('.ring-progress').attributes('stroke-dashoffset')),
      color: r.find('.ring-progress').attributes('stroke'),
    }));

  it('shows the starting snapshot before any answer', () => {
    const wrapper = mount(HomePage);
    expect(cards(wrapper)).toEqual({ 设备名称: '等待识别设备', 设备代号: '--', 序列号: '未检测', 设备状态: 'USB / device' });
    expect(details(wrapper).every(([, v]) => v === '--')).toBe(true);
    expect(rings(wrapper).map((r) => [r.percent, r.caption])).toEqual([
      ['0%', '--'],
      ['0%', '--'],
      ['0%', '--'],
    ]);
  });

  it('reads cards, seventeen details and rings by label', async () => {
    const wrapper = await showPage(readySnapshot());
    expect(wrapper.find('h1').text()).toBe('设备总览');
    expect(cards(wrapper)).toEqual({ 设备名称: 'Pixel_8', 设备代号: 'shiba', 序列号: 'PIXEL001', 设备状态: 'USB / device' });
    expect(details(wrapper)).toEqual(READY_DETAILS.slice(0, 17));
    const shown = rings(wrapper);
    expect(shown.map(({ label, percent, caption, color }) => ({ label, percent, caption, color }))).toEqual([
      { label: '内部存储', percent: '42%', caption: '68.1 GB 可用 / 118.0 GB', color: '#3b82f6' },
      { label: '运行内存', percent: '63%', caption: '4.9 GB / 7.8 GB', color: '#a855f7' },
      { label: '电池电量', percent: '81%', caption: '81% / 充电中', color: '#21d978' },
    ]);
    expect(shown[0].offset).toBeCloseTo(RING_CIRCUMFERENCE * 0.58, 3);
    // Fields the page does not show stay off it.
    expect(wrapper.text()).not.toContain('2024-01-05');
    expect(wrapper.text()).not.toContain('192.168.1.23');
  });

  it('finds values by label, not by position, and the later duplicate wins', async () => {
    const snapshot = readySnapshot();
    snapshot.highlightMetrics.reverse();
    snapshot.detailGroups[0].entries.reverse();
    snapshot.detailGroups.push({ title: 'later', description: '', entries: [{ label: '品牌', value: 'Pixel-brand' }] });
    snapshot.highlightMetrics.push({ label: '内部存储', value: '1234% | x', hint: '' });
    const wrapper = await showPage(snapshot);
    expect(details(wrapper)[0]).toEqual(['品牌', 'Pixel-brand']);
    expect(details(wrapper)[16]).toEqual(['内核版本', '5.15.110-android14']);
    const storage = rings(wrapper)[0];
    expect(storage.percent).toBe('123%');
    expect(storage.offset).toBe(0);
    expect(storage.caption).toBe('x');
  });

  it('shows -- and empty rings for a device-less or not-ready snapshot', async () => {
    const notReady = {
      ...placeholderSnapshot(),
      selectedDevice: { name: 'Pixel_8', serial: 'PIXEL001', connection: 'USB / unauthorized', state: 'offline' },
    };
    const wrapper = await showPage(notReady);
    expect(cards(wrapper)).toEqual({ 设备名称: 'Pixel_8', 设备代号: '--', 序列号: 'PIXEL001', 设备状态: 'USB / unauthorized' });
    expect(details(wrapper)).toHaveLength(17);
    expect(details(wrapper).every(([, v]) => v === '--')).toBe(true);
    expect(rings(wrapper).map((r) => [r.percent, r.caption, r.offset])).toEqual([
      ['0%', '--', expect.closeTo(RING_CIRCUMFERENCE, 6)],
      ['0%', '--', expect.closeTo(RING_CIRCUMFERENCE, 6)],
      ['0%', '--', expect.closeTo(RING_CIRCUMFERENCE, 6)],
    ]);
  });

  it('redraws on every "dashboard-updated"', async () => {
    const wrapper = await showPage(readySnapshot());
    host.emit('dashboard-updated', readySnapshot({ serial: 'XIAOMI02', name: 'Xiaomi 13 <b>Pro</b>' }));
    await flushPromises();
    expect(cards(wrapper)['序列号']).toBe('XIAOMI02');
    // Device text is text, never markup.
    expect(cards(wrapper)['设备名称']).toBe('Xiaomi 13 <b>Pro</b>');
    expect(wrapper.find('.card-value b').exists()).toBe(false);
  });

  it('keeps the fixed CPU figures whatever the device', async () => {
    const wrapper = await showPage(placeholderSnapshot());
    expect(wrapper.findAll('.cpu-row').map((r) => r.text())).toEqual(['C01708', 'C11708', 'C21708', 'C31708']);
    expect(wrapper.findAll('.cpu-line').map((r) => r.text())).toEqual(['当前频率1708 MHz', '调度器schedutil', '最小频率614 MHz']);
  });
});
