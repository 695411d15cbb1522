// A change of the selection shown by the rows in view first.
//
// Once a list is complete the app table holds every row, and a change of the
// selection over all of them (the select-all box over a thousand apps) made
// WebKit restyle and lay out every row before the frame that showed it:
// 0.15 to 0.3 s, where one row's click shows in a frame or two. So the
// rows in view show a change at once, and the rows out of view catch up
// `step` rows at a time after each drawn frame, from the first row down,
// until every row shows the current selection again.

import { onBeforeUnmount, ref, shallowRef, toValue, watch } from 'vue';
import { afterFrames } from './after-frames.js';

/**
 * `selected` is the current selection (a Set of keys), `count` the number of
 * rows, `inView` the rows in view ({first, last}): each a ref or a getter.
 * Answers `isSelected(index, key)`: whether the row at `index` shows its key
 * selected now.
 */
export function useSelectionInView({ selected, count, inView, step = 120 }) {
  // The selection that the rows from `caught` on still show; while nothing is
  // left to catch up, every row shows the current one.
  const shown = shallowRef(toValue(selected));
  const caught = ref(Infinity);
  let cancelStep = null;

  const cancel = () => {
    cancelStep?.();
    cancelStep = null;
  };

  const finish = () => {
    cancel();
    shown.value = toValue(selected);
    caught.value = Infinity;
  };

  // `step` more rows after `frames` frames: the first step lets the frame
  // that shows the change in view and the one after it go out first, so
  // that a second click right away is not held up either; each next step
  // follows the frame that shows the one before.
  const schedule = (frames) => {
    if (cancelStep !== null) return;
    if (typeof requestAnimationFrame === 'undefined') {
      finish();
      return;
    }
    cancelStep = afterFrames(frames, 0, () => {
      cancelStep = null;
      caught.value += step;
      if (caught.value >= toValue(count)) finish();
      else schedule(1);
    });
  };

  // Before the rows are drawn again: the rows out of view keep what they show.
  watch(
    () => toValue(selected),
    (now, before) => {
      // A list update hands in a new set with the same keys: nothing to show.
      if (sameKeys(now, before)) return;
      if (caught.value === Infinity) {
        shown.value = before;
        caught.value = 0;
      }
      schedule(2);
    },
    { flush: 'pre' },
  );
  onBeforeUnmount(cancel);

  function isSelected(index, key) {
    const view = toValue(inView);
    const current = index < caught.value || (index >= view.first && index <= view.last);
    return (current ? toValue(selected) : shown.value).has(key);
  }

  return { isSelected };
}

function sameKeys(a, b) {
  if (a === b) return true;
  if (!a || !b || a.size !== b.size) return false;
  for (const key of a) if (!b.has(key)) return false;
  return true;
}
