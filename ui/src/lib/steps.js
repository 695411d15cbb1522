// The loading marks that move in steps, about ten a second (the app page's
// spinning icon and its cards' sheen), driven by one timer instead of CSS
// animations. WebKit redraws a running CSS animation at every frame, even
// one whose steps() timing changes it only ten times a second, and without
// a GPU every redrawn frame costs the processor that a long load runs on.
// The timer writes the step into CSS variables of a few elements, so that
// nothing else of the page is rendered again.
import { getCurrentInstance, onBeforeUnmount, unref, watch } from 'vue';

export const STEP_MS = 100;

/**
 * While `active` (a ref or getter) holds, calls `onStep(n)` every
 * `interval` ms with n = 1, 2, 3, …; `onStep(0)` when it starts again. In a
 * component the timer ends with it.
 */
export function useSteps(active, onStep, { interval = STEP_MS } = {}) {
  const isActive = typeof active === 'function' ? active : () => Boolean(unref(active));
  let timer = null;
  let step = 0;
  const stop = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  const update = () => {
    const run = isActive();
    if (run === (timer !== null)) return;
    stop();
    if (!run) return;
    step = 0;
    onStep(step);
    timer = setInterval(() => {
      step += 1;
      onStep(step);
    }, interval);
  };
  watch(isActive, update, { immediate: true });
  if (getCurrentInstance()) onBeforeUnmount(stop);
  return { stop };
}
