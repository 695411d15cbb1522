// Page side of the bridge to the window host.
//
// Calls go out as one JSON text through the WebKit message handler "quorvel":
//   {id, cmd, args}
// and come back when the host evaluates window.__quorvelReceive(MSG) with one of
//   {id, ok: VALUE} | {id, err: VALUE} | {event, payload}
// Every page load numbers its calls from 1; events go to every window, so this
// module keeps its own listener table and hands each event to the listeners
// registered for its name.

function hostChannel() {
  const handlers = typeof window !== 'undefined' ? window.webkit?.messageHandlers : undefined;
  return handlers?.quorvel ?? null;
}

// The connection every call and subscription of the page goes through.
let connection = null;

/**
 * One page load's side of the bridge: the calls in flight, the event
 * listeners and their numbering. The page makes one when this module loads;
 * a newer one (a test makes its own) takes over the receiver the host calls
 * and every later call and subscription, and the older one is forgotten.
 */
export class BridgeConnection {
  constructor() {
    this.pending = new Map();
    this.listeners = new Map(); // event name -> Map(handler id -> {eventId, handler})
    this.nextCallId = 1;
    this.nextHandlerId = 1;
    if (typeof window !== 'undefined') window.__quorvelReceive = (message) => this.receive(message);
    connection = this;
  }

  deliverEvent(name, payload) {
    const table = this.listeners.get(name);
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

  receive(message) {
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
      this.deliverEvent(msg.event, msg.payload);
      return;
    }
    const call = this.pending.get(msg.id);
    if (!call) return;
    this.pending.delete(msg.id);
    if (Object.prototype.hasOwnProperty.call(msg, 'err')) call.reject(msg.err);
    else call.resolve(msg.ok === undefined ? null : msg.ok);
  }

  invoke(cmd, args = {}) {
    const channel = hostChannel();
    if (!channel) return Promise.reject('quorvel bridge unavailable');
    const id = this.nextCallId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      try {
        channel.postMessage(JSON.stringify({ id, cmd, args: args ?? {} }));
      } catch (err) {
        this.pending.delete(id);
        reject(errorText(err));
      }
    });
  }

  async listen(event, handler) {
    const handlerId = this.nextHandlerId++;
    if (!this.listeners.has(event)) this.listeners.set(event, new Map());
    const table = this.listeners.get(event);
    // Registered before the host answers so an event sent right after the
    // subscription is not lost.
    const entry = { eventId: null, handler };
    table.set(handlerId, entry);
    try {
      entry.eventId = await this.invoke('plugin:event|listen', { event, handler: handlerId });
    } catch (err) {
      table.delete(handlerId);
      throw err;
    }
    let active = true;
    return async () => {
      if (!active) return;
      active = false;
      table.delete(handlerId);
      await this.invoke('plugin:event|unlisten', { event, eventId: entry.eventId });
    };
  }
}

new BridgeConnection();

/**
 * Calls a host command by name with one argument object.
 * Resolves with the command's value, rejects with its error value
 * (normally the error text).
 */
export function invoke(cmd, args = {}) {
  return connection.invoke(cmd, args);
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
export function listen(event, handler) {
  return connection.listen(event, handler);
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
