// Page side of the bridge to the window host.
//
// Calls go out as one JSON text through the WebKit message handler "quorvel":
//   {id, cmd, args}
// and come back when the host evaluates window.__quorvelReceive(MSG) with one of
//   {id, ok: VALUE} | {id, err: VALUE} | {event, payload}
// Every page load numbers its calls from 1; events go to every window, so this
// module keeps its own listener table and hands each event to the listeners
// registered for its name.

const pending = new Map();
const listeners = new Map(); // event name -> Map(handler id -> {eventId, handler})
let nextCallId = 1;
let nextHandlerId = 1;

function hostChannel() {
  const handlers = typeof window !== 'undefined' ? window.webkit?.messageHandlers : undefined;
  return handlers?.quorvel ?? null;
}

function deliverEvent(name, payload) {
  const table = listeners.get(name);
  if (!table) return;
  // A listener may unlisten while we walk the table: walk a copy.
  for (const entry of [...table.values()]) {
    try {
      entry.handler({ event: name, id: entry.eventId, payload });
    } catch (err) {
      // One failing listener must not starve the others.
      console.error(err);
    }
  }
}

function receive(message) {
  let msg = message;
  if (typeof msg === 'string') {
    try {
      msg = JSON.parse(msg);
    } catch {
      return;
    }
  }
  if (!msg || typeof msg !== 'object') return;
  if (typeof msg.event === 'string') {
    deliverEvent(msg.event, msg.payload);
    return;
  }
  const call = pending.get(msg.id);
  if (!call) return;
  pending.delete(msg.id);
  if (Object.prototype.hasOwnProperty.call(msg, 'err')) call.reject(msg.err);
  else call.resolve(msg.ok === undefined ? null : msg.ok);
}

/** Installs the receiver the host calls. Safe to call more than once. */
export function installReceiver() {
  if (typeof window !== 'undefined') window.__quorvelReceive = receive;
}

installReceiver();

/**
 * Calls a host command by name with one argument object.
 * Resolves with the command's value, rejects with its error value
 * (normally the error text).
 */
export function invoke(cmd, args = {}) {
  const channel = hostChannel();
  if (!channel) return Promise.reject('quorvel bridge unavailable');
  const id = nextCallId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    try {
      channel.postMessage(JSON.stringify({ id, cmd, args: args ?? {} }));
    } catch (err) {
      pending.delete(id);
      reject(errorText(err));
    }
  });
}

/** The rejected value of a call as the text the UI shows. */
export function errorText(err) {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  if (err === undefined || err === null) return String(err);
  try {
    return JSON.stringify(err);
  } catch {
    return String(err);
  }
}

/**
 * Subscribes to a host event. Resolves with a function that ends the
 * subscription. The handler gets {event, id, payload}.
 */
export async function listen(event, handler) {
  const handlerId = nextHandlerId++;
  if (!listeners.has(event)) listeners.set(event, new Map());
  const table = listeners.get(event);
  // Registered before the host answers so an event sent right after the
  // subscription is not lost.
  const entry = { eventId: null, handler };
  table.set(handlerId, entry);
  try {
    entry.eventId = await invoke('plugin:event|listen', { event, handler: handlerId });
  } catch (err) {
    table.delete(handlerId);
    throw err;
  }
  let active = true;
  return async () => {
    if (!active) return;
    active = false;
    table.delete(handlerId);
    await invoke('plugin:event|unlisten', { event, eventId: entry.eventId });
  };
}

// Host built-ins. Every window call addresses the one window "main".
const WINDOW = { label: 'main' };

export const hostVersion = () => invoke('plugin:app|version', {});

export const windowControl = {
  minimize: () => invoke('plugin:window|minimize', WINDOW),
  toggleMaximize: () => invoke('plugin:window|toggle_maximize', WINDOW),
  close: () => invoke('plugin:window|close', WINDOW),
  startDragging: () => invoke('plugin:window|start_dragging', WINDOW),
  isMaximized: () => invoke('plugin:window|is_maximized', WINDOW),
};

/** The event the host sends when the window changes size. */
export const WINDOW_RESIZED_EVENT = 'quorvel://resize';

/** Builds a native menu; items are {id, text, enabled} or {separator: true}. Resolves with its resource id. */
export const menuNew = (items) => invoke('plugin:menu|new', { items });

/** Shows a menu at the pointer; resolves with the chosen item's id, or null when dismissed. */
export const menuPopup = (rid) => invoke('plugin:menu|popup', { rid });

export const resourceClose = (rid) => invoke('plugin:resources|close', { rid });

/** Native open dialog: resolves null (cancelled), a path, or a list of paths. */
export const openDialog = (options = {}) =>
  invoke('plugin:dialog|open', {
    options: { directory: false, multiple: false, ...options },
  });

/** For tests: forget calls in flight and every listener. */
export function resetBridgeForTests() {
  pending.clear();
  listeners.clear();
  nextCallId = 1;
  nextHandlerId = 1;
  installReceiver();
}
