import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick, ref } from 'vue';
import { onMarksTicks, useSteps } from '../src/lib/steps.js';

describe('useSteps', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('steps ten times a second while active, from 0 again after a pause', async () => {
    const active = ref(false);
    const seen = [];
    const steps = useSteps(active, (n) => seen.push(n));
    vi.advanceTimersByTime(500);
    expect(seen).toEqual([]);

    active.value = true;
    await nextTick();
    vi.advanceTimersByTime(350);
    expect(seen).toEqual([0, 1, 2, 3]);

    active.value = false;
    await nextTick();
    vi.advanceTimersByTime(1000);
    expect(seen).toEqual([0, 1, 2, 3]);

    active.value = true;
    await nextTick();
    vi.advanceTimersByTime(100);
    expect(seen).toEqual([0, 1, 2, 3, 0, 1]);
    steps.stop();
    vi.advanceTimersByTime(1000);
    expect(seen).toHaveLength(6);
  });

  it('moves every running mark in the same tick, on one timer that ends with the last of them', async () => {
    const header = ref(true);
    const page = ref(false);
    const ticks = [];
    useSteps(header, (n) => ticks.push(['header', n, Date.now()]));
    vi.advanceTimersByTime(130);
    page.value = true;
    useSteps(page, (n) => ticks.push(['page', n, Date.now()]));
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(200);
    // The page's marks join the header's beat: they step at 200 and 300 ms too.
    const at = (who) => ticks.filter(([name, n]) => name === who && n > 0).map(([, , t]) => t);
    expect(at('page')).toEqual(at('header').slice(-2));

    header.value = false;
    await nextTick();
    expect(vi.getTimerCount()).toBe(1);
    page.value = false;
    await nextTick();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('lets changes ride on the marks\' ticks while they run, and on their own schedule otherwise', async () => {
    const events = [];
    const fallback = { later: (run, delay) => (events.push(['fallback', delay]), () => events.push(['cancelled'])) };
    const scheduler = onMarksTicks(fallback);
    scheduler.later(() => events.push(['ran']), 250);
    expect(events).toEqual([['fallback', 250]]);

    const active = ref(true);
    useSteps(active, (n) => events.push(['step', n]));
    events.length = 0;
    scheduler.later(() => events.push(['ran']), 250);
    vi.advanceTimersByTime(300);
    // In the third tick, right after the marks moved: drawn in their frame.
    expect(events).toEqual([['step', 1], ['step', 2], ['step', 3], ['ran']]);

    events.length = 0;
    const cancel = scheduler.later(() => events.push(['never']), 0);
    cancel();
    scheduler.later(() => events.push(['ran']), 500);
    vi.advanceTimersByTime(200);
    active.value = false;
    await nextTick();
    vi.advanceTimersByTime(1000);
    // Still three ticks to go when the marks stopped: handed to the fallback.
    expect(events).toEqual([['step', 4], ['step', 5], ['fallback', 200]]);
  });
});
