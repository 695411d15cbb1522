// The loading marks that move in steps, about ten a second (the spinning
// refresh icons, the app page's cards' sheen), driven by one timer instead of
// CSS animations. WebKit redraws a running CSS animation at every frame, even
// one whose steps() timing changes it only ten times a second, and without a
// GPU every redrawn frame costs the processor that a long load runs on: a
// turning icon alone kept the web process at more than a core.
// The timer writes the step into CSS variables of a few elements, so that
// nothing else of the page is rendered again. All marks share the one timer:
// the header's icon and the page's marks move in the same frame.
import { getCurrentInstance, onBeforeUnmount, unref, watch } from 'vue';

export const STEP_MS = 100;

// The one timer, while any mark runs: each running mark's tick, and the
// changes that ride on a tick ({left, run, orphaned}: due when `left` ticks
// have passed).
let clock = null;

function join(tick) {
  if (!clock) {
    const running = { ticks: new Set(), waits: new Set(), timer: null };
    running.timer = setInterval(() => {
      for (const each of [...running.ticks]) each();
      for (const wait of [...running.waits]) {
        wait.left -= 1;
        if (wait.left > 0) continue;
        running.waits.delete(wait);
        wait.run();
      }
    }, STEP_MS);
    clock = running;
  }
  clock.ticks.add(tick);
}

function leave(tick) {
  if (!clock || !clock.ticks.delete(tick) || clock.ticks.size > 0) return;
  const ended = clock;
  clearInterval(ended.timer);
  clock = null;
  // No tick is coming for them any more: they go their own way.
  for (const wait of ended.waits) wait.orphaned();
}

/**
 * A scheduler for latestPerFrame (`later(run, delay)`, answering a cancel
 * function): while marks are stepping, `run` waits for their tick that comes
 * after `delay` ms of ticks (the next one for none), so that what it changes
 * is drawn in a frame the marks draw anyway instead of in one of its own;
 * with no marks running it is `fallback`'s. Without a GPU every drawn frame
 * has a cost of its own, whatever changed in it.
 */
export function onMarksTicks(fallback) {
  return {
    later(run, delay) {
      if (!clock) return fallback.later(run, delay);
      const ticking = clock;
      let cancelled = false;
      let cancelOther = null;
      const wait = {
        left: Math.max(1, Math.ceil(delay / STEP_MS)),
        run,
        orphaned() {
          if (!cancelled) cancelOther = fallback.later(run, (wait.left - 1) * STEP_MS);
        },
      };
      ticking.waits.add(wait);
      return () => {
        cancelled = true;
        ticking.waits.delete(wait);
        cancelOther?.();
      };
    },
  };
}

/**
 * While `active` (a ref or getter) holds, calls `onStep(n)` every STEP_MS
 * with n = 1, 2, 3, …; `onStep(0)` when it starts again. In a component it
 * stops with it.
 */
export function useSteps(active, onStep) {
  const isActive = typeof active === 'function' ? active : () => Boolean(unref(active));
  let step = 0;
  let running = false;
  const tick = () => {
    step += 1;
    onStep(step);
  };
  const stop = () => {
    if (running) leave(tick);
    running = false;
  };
  const update = () => {
    const run = Boolean(isActive());
    if (run === running) return;
    stop();
    if (!run) return;
    step = 0;
    onStep(step);
    join(tick);
    running = true;
  };
  watch(isActive, update, { immediate: true });
  if (getCurrentInstance()) onBeforeUnmount(stop);
  return { stop };
}

/**
 * A refresh icon that turns once every `turn` steps (0.8 s at ten steps a
 * second) while `active` holds: the step goes into the CSS variable
 * --spin-step of the element `elementRef` holds, which the icon's style
 * turns by 360°/turn a step.
 */
export function useSpinSteps(active, elementRef, { turn = 8 } = {}) {
  return useSteps(active, (step) => {
    unref(elementRef)?.style.setProperty('--spin-step', String(step % turn));
  });
}
