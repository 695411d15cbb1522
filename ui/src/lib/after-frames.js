// Work that waits until the page has drawn what it shows now: after `frames`
// animation frames, in a task of its own `delay` ms later, so that the frame
// goes out before the work begins. Answers a function that cancels it.
//
// The windowed lists grow their drawn rows this way, and the app table's
// rows out of view catch up with a selection change.
export function afterFrames(frames, delay, work) {
  let frame = null;
  let timer = null;
  const wait = (left) => {
    frame = requestAnimationFrame(() => {
      frame = null;
      if (left > 1) {
        wait(left - 1);
        return;
      }
      timer = setTimeout(() => {
        timer = null;
        work();
      }, delay);
    });
  };
  wait(frames);
  return () => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = null;
    timer = null;
  };
}
