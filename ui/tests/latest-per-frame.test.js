import { describe, expect, it } from 'vitest';
import { latestPerFrame } from '../src/lib/latest-per-frame.js';

// A scheduler whose frames the test runs by hand, and a clock it sets.
function manualFrames() {
  const waiting = [];
  return {
    waiting,
    later(run, delay) {
      const entry = { run, delay };
      waiting.push(entry);
      return () => waiting.splice(waiting.indexOf(entry), 1);
    },
    async frame() {
      const due = waiting.splice(0);
      for (const entry of due) await entry.run();
    },
  };
}

describe('latestPerFrame', () => {
  it('applies only the newest value of those offered between two frames', async () => {
    const frames = manualFrames();
    const applied = [];
    const stream = latestPerFrame((v) => applied.push(v), { scheduler: frames, now: () => 0 });
    stream.offer(1);
    stream.offer(2);
    stream.offer(3);
    expect(frames.waiting).toHaveLength(1);
    await frames.frame();
    expect(applied).toEqual([3]);
    // Nothing new: no frame asked for.
    await frames.frame();
    expect(frames.waiting).toHaveLength(0);
    stream.offer(4);
    await frames.frame();
    expect(applied).toEqual([3, 4]);
  });

  it('drop forgets the waiting value; flush applies it at once', async () => {
    const frames = manualFrames();
    const applied = [];
    const stream = latestPerFrame((v) => applied.push(v), { scheduler: frames, now: () => 0 });
    stream.offer('old');
    stream.drop();
    expect(frames.waiting).toHaveLength(0);
    await frames.frame();
    expect(applied).toEqual([]);
    stream.offer('last');
    stream.flush();
    await Promise.resolve();
    expect(applied).toEqual(['last']);
    expect(frames.waiting).toHaveLength(0);
  });

  it('after a costly apply the next waits a multiple of its cost; values offered meanwhile collapse', async () => {
    const frames = manualFrames();
    let clock = 0;
    let release;
    const applied = [];
    const stream = latestPerFrame(
      (v) => {
        applied.push(v);
        return new Promise((done) => {
          release = () => {
            clock += 20;
            done();
          };
        });
      },
      { scheduler: frames, now: () => clock },
    );
    stream.offer('a');
    const first = frames.frame();
    // Offered while the apply still runs: no second run starts beside it.
    stream.offer('b');
    stream.offer('c');
    expect(frames.waiting).toHaveLength(0);
    release();
    await first;
    expect(frames.waiting.map((w) => w.delay)).toEqual([60]);
    const second = frames.frame();
    release();
    await second;
    expect(applied).toEqual(['a', 'c']);
  });

  it('keeps at least the minimum gap after a cheap apply, and the first value goes at once', async () => {
    const frames = manualFrames();
    const applied = [];
    const stream = latestPerFrame((v) => applied.push(v), { minGap: 250, scheduler: frames, now: () => 0 });
    stream.offer(1);
    expect(frames.waiting.map((w) => w.delay)).toEqual([0]);
    await frames.frame();
    stream.offer(2);
    stream.offer(3);
    expect(frames.waiting.map((w) => w.delay)).toEqual([250]);
    await frames.frame();
    expect(applied).toEqual([1, 3]);
  });
});
