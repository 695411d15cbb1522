import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import ToastHost from '../src/components/ToastHost.vue';
import { TOAST_EVENT, showToast } from '../src/lib/toast.js';
import { captureToasts } from './capture-toasts.js';

describe('showToast normalises its request', () => {
  let capture;
  beforeEach(() => (capture = captureToasts()));
  afterEach(() => capture.stop());

  it.each([
    ['a plain text', '  设备已连接 ', { message: '设备已连接', tone: 'info', duration: 3200 }],
    ['duration below the floor', { message: 'x', duration: 100 }, { message: 'x', tone: 'info', duration: 1200 }],
    ['zero duration', { message: 'x', duration: 0 }, { message: 'x', tone: 'info', duration: 1200 }],
    ['duration above the ceiling', { message: 'x', duration: 20000 }, { message: 'x', tone: 'info', duration: 12000 }],
    ['negative duration stays', { message: 'x', duration: -1 }, { message: 'x', tone: 'info', duration: 0 }],
    ['a duration that is no number', { message: 'x', duration: 'abc' }, { message: 'x', tone: 'info', duration: 3200 }],
    ['upper-case tone', { message: 'x', tone: 'ERROR' }, { message: 'x', tone: 'error', duration: 3200 }],
    ['unknown tone', { message: 'x', tone: 'fatal' }, { message: 'x', tone: 'info', duration: 3200 }],
    ['a message that is no text', { message: 404 }, { message: '404', tone: 'info', duration: 3200 }],
  ])('%s', (_name, request, expected) => {
    showToast(request);
    expect(capture.seen).toEqual([expected]);
  });

  it.each([['   '], [{ message: '' }], [{}], [undefined], [null]])('drops a blank message %#', (request) => {
    showToast(request);
    expect(capture.seen).toEqual([]);
  });
});

describe('ToastHost', () => {
  let wrapper;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    wrapper = mount(ToastHost, { attachTo: document.body });
  });
  afterEach(() => {
    wrapper.unmount();
    vi.useRealTimers();
  });

  const messages = () => wrapper.findAll('.toast-message').map((n) => n.text());

  it('a new toast enters with its message at once, fading in from 16 px above', async () => {
    // The real transitions, not the test library's stand-ins.
    const real = mount(ToastHost, {
      attachTo: document.body,
      global: { stubs: { transition: false, 'transition-group': false } },
    });
    showToast({ message: '卸载: 成功 1', tone: 'success' });
    await nextTick();
    const toast = real.find('.toast');
    expect(toast.text()).toContain('卸载: 成功 1');
    expect(toast.classes()).toEqual(expect.arrayContaining(['is-success', 'toast-slide-enter-from', 'toast-slide-enter-active']));
    real.unmount();
  });

  it('shows a toast for its duration, clamped by showToast', async () => {
    showToast({ message: 'short', duration: 100 });
    showToast({ message: 'long', duration: 20000 });
    await nextTick();
    expect(messages()).toEqual(['short', 'long']);
    vi.advanceTimersByTime(1199);
    await nextTick();
    expect(messages()).toEqual(['short', 'long']);
    vi.advanceTimersByTime(1);
    await nextTick();
    expect(messages()).toEqual(['long']);
    vi.advanceTimersByTime(12000 - 1200);
    await nextTick();
    expect(messages()).toEqual([]);
  });

  it('keeps a toast without a duration until it is closed', async () => {
    showToast({ message: 'sticky', duration: -5 });
    await nextTick();
    vi.advanceTimersByTime(60000);
    await nextTick();
    expect(messages()).toEqual(['sticky']);
    const close = wrapper.find('button[aria-label="关闭提示"]');
    expect(close.text()).toBe('×');
    await close.trigger('click');
    expect(messages()).toEqual([]);
  });

  it('keeps the newest five; the dropped toast timer no longer fires', async () => {
    showToast({ message: 't1', duration: 5000 });
    for (let i = 2; i <= 6; i++) showToast({ message: `t${i}`, duration: -1 });
    await nextTick();
    expect(messages()).toEqual(['t2', 't3', 't4', 't5', 't6']);
    vi.advanceTimersByTime(6000);
    await nextTick();
    expect(messages()).toEqual(['t2', 't3', 't4', 't5', 't6']);
  });

  it('gives each toast its tone class and role, in a polite live region', async () => {
    showToast({ message: 'bad', tone: 'error' });
    showToast({ message: 'ok', tone: 'success' });
    await nextTick();
    const toasts = wrapper.findAll('.toast');
    expect(toasts.map((t) => t.classes())).toEqual([
      ['toast', 'is-error'],
      ['toast', 'is-success'],
    ]);
    expect(toasts.every((t) => t.attributes('role') === 'status')).toBe(true);
    expect(wrapper.find('.toast-layer').attributes('aria-live')).toBe('polite');
  });

  it('takes an event with a missing duration as 3200 ms and ignores blank messages', async () => {
    window.dispatchEvent(new CustomEvent(TOAST_EVENT, { detail: { message: 'raw', tone: 'WARN' } }));
    window.dispatchEvent(new CustomEvent(TOAST_EVENT, { detail: { message: '  ' } }));
    await nextTick();
    expect(messages()).toEqual(['raw']);
    expect(wrapper.find('.toast').classes()).toContain('is-warn');
    vi.advanceTimersByTime(3200);
    await nextTick();
    expect(messages()).toEqual([]);
  });

  it('shows markup in a message as text', async () => {
    showToast('<img src=x onerror=alert(1)>失败');
    await nextTick();
    expect(wrapper.find('img').exists()).toBe(false);
    expect(messages()).toEqual(['<img src=x onerror=alert(1)>失败']);
  });

  it('stops listening and cancels timers when it goes', async () => {
    showToast({ message: 'x', duration: 2000 });
    await nextTick();
    wrapper.unmount();
    expect(vi.getTimerCount()).toBe(0);
    wrapper = mount(ToastHost);
  });
});
