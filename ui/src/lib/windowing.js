// Windowed drawing of long lists: only the rows in view (and a few around
// them) are in the page; the space of the others is kept as padding, so the
// scroll bar, the scroll position and the total height stay those of the
// whole list. All rows of a list have one height (the style sheet fixes it,
// or one drawn row is measured for all), so rows are placed by arithmetic.

import { computed, nextTick, onBeforeUnmount, onMounted, onUpdated, ref, unref, watch } from 'vue';
import { observeElementOffset, observeElementRect, useVirtualizer } from '@tanstack/vue-virtual';
import { afterFrames } from './after-frames.js';

// A viewport that has no size yet (not laid out, or no layout at all) counts
// as the window's, so the first drawing already fills the screen.
function windowSize() {
  return typeof window === 'undefined'
    ? { width: 0, height: 0 }
    : { width: window.innerWidth || 0, height: window.innerHeight || 0 };
}

function observeRectOrWindow(instance, cb) {
  return observeElementRect(instance, (rect) => {
    const fallback = windowSize();
    cb({ width: rect.width || fallback.width, height: rect.height || fallback.height });
  });
}

/**
 * The width of an element's content box as a ref, followed while it changes
 * (a scroll bar that appears narrows it); the window's width until known.
 */
export function useElementWidth(elementRef) {
  const width = ref(windowSize().width);
  let observer = null;
  const read = () => {
    const el = unref(elementRef);
    width.value = (el && el.clientWidth) || windowSize().width;
  };
  const stop = watch(
    () => unref(elementRef),
    (el) => {
      observer?.disconnect();
      observer = null;
      if (!el) return;
      read();
      if (typeof ResizeObserver !== 'undefined') {
        observer = new ResizeObserver(read);
        observer.observe(el);
      }
    },
    { flush: 'post' },
  );
  onMounted(read);
  onBeforeUnmount(() => {
    stop();
    observer?.disconnect();
  });
  return width;
}

/**
 * The height of the element `pick()` answers (one drawn row of a list, say)
 * as laid out, followed while it changes and when another element takes its
 * place (windowing replaces the drawn rows as the list scrolls); `fallback`
 * until one is laid out. Followed through the browser's own layout, never
 * forcing one, except for one read when an element appears after none.
 */
export function useDrawnHeight(pick, fallback) {
  const height = ref(unref(fallback));
  let observer = null;
  let watched = null;
  const follow = () => {
    const el = pick() ?? null;
    if (el === watched) return;
    observer?.disconnect();
    observer = null;
    const appeared = watched === null;
    watched = el;
    if (!el) return;
    // Drawn again after a time away (another view), the element may have
    // another height than when last seen. The observer would tell only with
    // the next frame, and a layout changed then moves a scroll the user has
    // begun since; read now, the layout settles before any input arrives.
    if (appeared) {
      const size = el.getBoundingClientRect().height;
      if (size > 0) height.value = size;
    }
    if (typeof ResizeObserver === 'undefined') return;
    observer = new ResizeObserver(([entry]) => {
      const box = entry.borderBoxSize?.[0];
      const size = box ? box.blockSize : entry.target.getBoundingClientRect().height;
      if (size > 0) height.value = size;
    });
    observer.observe(el);
  };
  onMounted(follow);
  onUpdated(follow);
  onBeforeUnmount(() => observer?.disconnect());
  return height;
}

// Row places in a scrolling element: rows of `pitch` pixels start `offset`
// pixels below the top of its content, and a header `sticky` pixels high
// stays on top of the view. The row at the top of the view is the one whose
// pixels show first below that header (a pixel of slack, as the browser
// rounds scroll offsets).
export function rowAtTop(scrollTop, { pitch, offset = 0, sticky = 0 }) {
  if (!(pitch > 0)) return 0;
  return Math.max(0, Math.floor((scrollTop + sticky - offset + 1) / pitch));
}

// The scroll offset that puts a row at the top of the view, just below the
// sticky header; the first row keeps the space above it in view.
export function scrollTopForRow(row, { pitch, offset = 0, sticky = 0 }) {
  if (row <= 0) return 0;
  return Math.max(0, Math.round(offset + row * pitch - sticky));
}

/**
 * Keeps the place in a windowed list by entry, not by pixels: when `layout`
 * ({perRow, pitch, offset, sticky}: entries a row and the row places as
 * above) changes (another view, a window that holds more or fewer entries a
 * row, a row drawn at another height), the entry that was at the top of the
 * view is put at the top again. Switching back and forth without scrolling
 * in between returns to that very entry, not to the first of its row.
 * `scrollTo(top)`, when given, moves the element (the windowing's own, which
 * also draws the rows of the new place at once); else its scrollTop is set.
 */
export function useKeptPlace({ scrollElement, layout, scrollTo = null }) {
  // The place this set last: the entry and the offset it got.
  let kept = null;
  watch(
    layout,
    (now, before) => {
      const el = unref(scrollElement);
      if (!el || !before) return;
      if (['perRow', 'pitch', 'offset', 'sticky'].every((key) => now[key] === before[key])) return;
      // Read before the new layout is drawn: the offset still belongs to the old one.
      const top = el.scrollTop;
      const index = kept && kept.scrollTop === top ? kept.index : rowAtTop(top, before) * before.perRow;
      nextTick(() => {
        const target = unref(scrollElement);
        if (!target) return;
        const wanted = scrollTopForRow(Math.floor(index / now.perRow), now);
        if (scrollTo) scrollTo(wanted);
        else target.scrollTop = wanted;
        kept = { index, scrollTop: target.scrollTop };
      });
    },
    { flush: 'pre' },
  );
}

/**
 * Windows `count` rows of `pitch` pixels (row height plus the gap to the
 * next) that start `offset` pixels below the top of the scrolling element.
 * Answers the first and last drawn row and the padding that stands for the
 * rows above and below them (`range`), and `scrollTo(top)`, which scrolls
 * the element and draws the rows of that place in the same frame.
 *
 * With `complete` the rows not yet drawn are added a few at a time after
 * each painted frame, spreading out from the window, until every row is in
 * the page: for short lists whose rows are read or searched as a whole.
 * `completeAfter` holds the first of those steps back by that many
 * milliseconds after a new list, so that the frames right after it (a page
 * fading in) draw only the rows in view. `complete` may be a ref or a getter:
 * while it is false only the window is drawn (a list that grows several times
 * a second, which would otherwise be drawn whole and cut back to the window
 * again at each growth), and the rest follows once it turns true.
 */
export function useWindowedRows({
  scrollElement,
  count,
  pitch,
  offset = 0,
  overscan = 6,
  complete = false,
  completeAfter = 0,
  step = 60,
}) {
  // Rows drawn beyond the window on each side while completing.
  const extra = ref(0);
  // The windowing learns the element's scroll offset from its scroll events,
  // which the browser sends with the next frame. A scroll the page makes
  // while a frame is being drawn (a place kept when a resize observer tells
  // of another width, after that frame's scroll events went out) would be
  // painted over the rows of the old offset: an empty view, until the next
  // frame. `scrollTo` hands the new offset over at once instead.
  let tellOffset = null;
  const followOffset = (instance, cb) => {
    tellOffset = cb;
    const stop = observeElementOffset(instance, cb);
    return () => {
      if (tellOffset === cb) tellOffset = null;
      stop?.();
    };
  };
  const virtualizer = useVirtualizer(
    computed(() => ({
      count: unref(count),
      getScrollElement: () => unref(scrollElement) ?? null,
      estimateSize: () => unref(pitch),
      scrollMargin: unref(offset),
      // Completing draws the rows beyond the window as a growing overscan.
      overscan: overscan + extra.value,
      initialRect: windowSize(),
      observeElementRect: observeRectOrWindow,
      observeElementOffset: followOffset,
    })),
  );

  // Scrolls the element to `top` and draws the rows there before the
  // browser paints again (see followOffset).
  function scrollTo(top) {
    const el = unref(scrollElement);
    if (!el) return;
    el.scrollTop = top;
    tellOffset?.(el.scrollTop, false);
  }

  // Another view of the same rows (grid to compact) may keep their count: the
  // rows' offsets are worked out again for the new height.
  watch(
    () => unref(pitch),
    () => virtualizer.value.measure(),
  );

  const drawn = computed(() => {
    const v = virtualizer.value;
    const total = unref(count);
    const items = v.getVirtualItems();
    const size = unref(pitch);
    if (total === 0 || items.length === 0) return { first: 0, last: -1, before: 0, after: 0 };
    // Right after the list changed, the items may still be those of the old one.
    const last = Math.min(items[items.length - 1].index, total - 1);
    const first = Math.min(items[0].index, last);
    return { first, last, before: first * size, after: (total - 1 - last) * size };
  });

  if (complete) {
    const completing = typeof complete === 'function' ? complete : () => Boolean(unref(complete));
    let cancelStep = null;
    const cancel = () => {
      cancelStep?.();
      cancelStep = null;
    };
    // After the frame that shows the current rows (and `delay` more
    // milliseconds), draw `step` more.
    const schedule = (delay = 0) => {
      cancel();
      if (typeof requestAnimationFrame === 'undefined') return;
      cancelStep = afterFrames(1, delay, () => {
        cancelStep = null;
        const { first, last } = drawn.value;
        if (first > 0 || last < unref(count) - 1) {
          extra.value += step;
          schedule();
        }
      });
    };
    // A new list starts again from the rows in view.
    watch(
      [() => unref(count), completing],
      () => {
        extra.value = 0;
        if (completing()) schedule(completeAfter);
        else cancel();
      },
      { immediate: true },
    );
    onBeforeUnmount(cancel);
  }

  return { virtualizer, range: drawn, scrollTo };
}
