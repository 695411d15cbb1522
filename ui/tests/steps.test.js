import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick, ref } from 'vue';
import { useSteps } from '../src/lib/steps.js';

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
});
