import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { BridgeConnection, errorText, invoke, listen, windowControl } from '../src/lib/bridge.js';

// Talks to a hand-made host so the exact message shapes are visible.
describe('bridge', () => {
  let sent;
  beforeEach(() => {
    new BridgeConnection();
    sent = [];
    window.webkit = { messageHandlers: { quorvel: { postMessage: (text) => sent.push(text) } } };
  });
  afterEach(() => delete window.webkit);

  const lastCall = () => JSON.parse(sent[sent.length - 1]);

  it('posts one JSON text per call with a growing id and an args object', async () => {
    const first = invoke('get_cached_dashboard');
    const second = invoke('select_active_device', { serial: 'A1' });
    expect(sent.every((s) => typeof s === 'string')).toBe(true);
    expect(sent.map((s) => JSON.parse(s))).toEqual([
      { id: 1, cmd: 'get_cached_dashboard', args: {} },
      { id: 2, cmd: 'select_active_device', args: { serial: 'A1' } },
    ]);
    // Answers may come in any order.
    window.__quorvelReceive({ id: 2, ok: null });
    window.__quorvelReceive({ id: 1, ok: { bridgeStatus: 'x' } });
    await expect(second).resolves.toBeNull();
    await expect(first).resolves.toEqual({ bridgeStatus: 'x' });
  });

  it('rejects with the error value and ignores answers for unknown ids', async () => {
    const call = invoke('reboot_device', { serial: 'A1', mode: 'recovery' });
    window.__quorvelReceive({ id: 99, ok: 'stray' });
    window.__quorvelReceive({ id: 1, err: "error: device 'A1' not found" });
    await expect(call).rejects.toBe("error: device 'A1' not found");
  });

  it('accepts a message given as JSON text', async () => {
    const call = invoke('plugin:app|version');
    window.__quorvelReceive(JSON.stringify({ id: 1, ok: '0.1.0' }));
    await expect(call).resolves.toBe('0.1.0');
  });

  it('addresses the window "main" in window calls', () => {
    windowControl.startDragging();
    expect(lastCall()).toEqual({ id: 1, cmd: 'plugin:window|start_dragging', args: { label: 'main' } });
  });

  it('dispatches events to the listeners of that name until they unlisten', async () => {
    const got = [];
    const pending = listen('dashboard-updated', (e) => got.push(e));
    expect(lastCall()).toEqual({ id: 1, cmd: 'plugin:event|listen', args: { event: 'dashboard-updated', handler: 1 } });
    window.__quorvelReceive({ id: 1, ok: 7 });
    const unlisten = await pending;

    window.__quorvelReceive({ event: 'dashboard-updated', payload: { n: 1 } });
    window.__quorvelReceive({ event: 'scrcpy-status-updated', payload: { running: true } });
    expect(got).toEqual([{ event: 'dashboard-updated', id: 7, payload: { n: 1 } }]);

    const stopped = unlisten();
    expect(lastCall()).toEqual({ id: 2, cmd: 'plugin:event|unlisten', args: { event: 'dashboard-updated', eventId: 7 } });
    window.__quorvelReceive({ id: 2, ok: null });
    await stopped;
    window.__quorvelReceive({ event: 'dashboard-updated', payload: { n: 2 } });
    expect(got).toHaveLength(1);
  });

  it('drops a listener whose subscription the host refused', async () => {
    const got = [];
    const pending = listen('dashboard-updated', (e) => got.push(e));
    window.__quorvelReceive({ id: 1, err: 'not allowed' });
    await expect(pending).rejects.toBe('not allowed');
    window.__quorvelReceive({ event: 'dashboard-updated', payload: {} });
    expect(got).toEqual([]);
  });

  it('fails a call when there is no host', async () => {
    delete window.webkit;
    await expect(invoke('get_cached_dashboard')).rejects.toBeTypeOf('string');
  });

  it.each([
    ['text', '请先选择可用设备', '请先选择可用设备'],
    ['Error', new Error('boom'), 'boom'],
    ['object', { code: 1 }, '{"code":1}'],
    ['null', null, 'null'],
  ])('errorText of %s', (_kind, value, text) => {
    expect(errorText(value)).toBe(text);
  });
});
