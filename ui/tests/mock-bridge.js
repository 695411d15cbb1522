// A stand-in window host for component tests. It takes the place of the
// WebKit message handler, so the real bridge module runs unchanged: calls
// are recorded, answered by per-command handlers, and events are pushed
// through window.__quorvelReceive exactly as the host does it.

import { BridgeConnection } from '../src/lib/bridge.js';

export class HostError {
  constructor(value) {
    this.value = value;
  }
}

/** Makes a handler answer with an error value (normally a text). */
export const fail = (value) => () => {
  throw new HostError(value);
};

export function installMockBridge() {
  new BridgeConnection();
  const calls = [];
  let nextEventId = 100;
  const handlers = new Map(
    Object.entries({
      'plugin:app|version': () => '0.1.0',
      'plugin:window|is_maximized': () => false,
      'plugin:event|listen': () => nextEventId++,
      'plugin:event|unlisten': () => null,
      'plugin:menu|new': () => 1,
      'plugin:menu|popup': () => null,
      'plugin:resources|close': () => null,
      get_cached_dashboard: () => null,
      request_dashboard_refresh: () => null,
      select_active_device: () => null,
      open_adb_terminal: () => null,
    }),
  );

  const answer = (msg) => window.__quorvelReceive(msg);

  window.webkit = {
    messageHandlers: {
      quorvel: {
        postMessage(text) {
          const { id, cmd, args } = JSON.parse(text);
          calls.push({ id, cmd, args });
          const handler = handlers.get(cmd);
          Promise.resolve()
            .then(() => {
              if (!handler) throw new HostError(`Command ${cmd} not found`);
              return handler(args);
            })
            .then(
              (value) => answer({ id, ok: value === undefined ? null : value }),
              (err) => answer({ id, err: err instanceof HostError ? err.value : String(err) }),
            );
        },
      },
    },
  };

  return {
    calls,
    /** Sets the answer of a command: a function of the args, or a value. */
    on(cmd, handler) {
      handlers.set(cmd, typeof handler === 'function' ? handler : () => handler);
      return this;
    },
    emit(event, payload) {
      answer({ event, payload });
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd);
    },
    /** Event names with a live subscription (listen minus unlisten). */
    subscriptions() {
      const live = new Map();
      for (const c of calls) {
        if (c.cmd === 'plugin:event|listen') live.set(c.args.handler, c.args.event);
      }
      const ended = calls.filter((c) => c.cmd === 'plugin:event|unlisten').length;
      return { listened: [...live.values()], ended };
    },
    uninstall() {
      delete window.webkit;
      new BridgeConnection();
    },
  };
}

/** A promise and the functions that settle it, for answers a test releases by hand. */
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject: (v) => reject(new HostError(v)) };
}
