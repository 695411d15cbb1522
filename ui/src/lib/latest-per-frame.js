// Hands on only the newest of a stream of values, at most once per frame.
//
// A big phone's app-list load sends a snapshot of every row so far after each
// label it reads: a thousand packages make a thousand snapshots of up to a
// thousand rows each. Every snapshot supersedes the ones before it, so the
// page keeps only the newest and takes it up when the next frame is drawn.
// Taking one up (rows, filter, sort, drawing) costs time in proportion to the
// list; after a costly one the next waits a few times as long, so that the
// page never spends more than a fraction of a core on a list still growing.

const GAP_PER_COST = 3;
// rAF does not run while the window is hidden; the value still gets there.
const HIDDEN_FALLBACK_MS = 250;

export function frameScheduler() {
  if (typeof requestAnimationFrame === 'undefined') {
    // No frames to wait for (no layout at all): right after the current task.
    return {
      later(run, delay) {
        const timer = setTimeout(run, delay);
        return () => clearTimeout(timer);
      },
    };
  }
  return {
    later(run, delay) {
      let frame = null;
      let timer = null;
      let fallback = null;
      const fire = () => {
        if (frame !== null) cancelAnimationFrame(frame);
        clearTimeout(fallback);
        frame = null;
        run();
      };
      timer = setTimeout(() => {
        timer = null;
        frame = requestAnimationFrame(() => {
          frame = null;
          fire();
        });
        fallback = setTimeout(fire, HIDDEN_FALLBACK_MS);
      }, delay);
      return () => {
        if (timer !== null) clearTimeout(timer);
        if (frame !== null) cancelAnimationFrame(frame);
        clearTimeout(fallback);
      };
    },
  };
}

/**
 * `apply(value)` runs for the newest offered value, at most once per frame;
 * it may answer a promise that settles when its work (drawing included) is
 * done, which is what its cost is measured to. After one, the next waits at
 * least `minGap` milliseconds: part of a value's cost (painting it) is spent
 * off the page's thread, where it cannot be measured. `now` and `scheduler`
 * are for tests.
 */
export function latestPerFrame(
  apply,
  { minGap = 0, scheduler = frameScheduler(), now = () => performance.now() } = {},
) {
  let pending;
  let has = false;
  let cancel = null;
  let busy = false;
  let gap = 0;

  const schedule = () => {
    if (cancel !== null || busy || !has) return;
    cancel = scheduler.later(run, gap);
  };

  async function run() {
    cancel = null;
    if (!has) return;
    const value = pending;
    pending = undefined;
    has = false;
    busy = true;
    const start = now();
    try {
      await apply(value);
    } finally {
      gap = Math.max(Math.round((now() - start) * GAP_PER_COST), minGap);
      busy = false;
      schedule();
    }
  }

  return {
    offer(value) {
      pending = value;
      has = true;
      schedule();
    },
    /** Forgets a value not yet applied: something newer replaced the list. */
    drop() {
      pending = undefined;
      has = false;
      if (cancel !== null) cancel();
      cancel = null;
    },
    /** Applies the newest value now, if one waits (the last of a stream). */
    flush() {
      if (!has) return;
      if (cancel !== null) cancel();
      cancel = null;
      if (!busy) run();
    },
  };
}
