// Type to jump, as a list box does: the letters typed in quick succession
// make one search text; the same letter typed again steps through the
// entries that begin with it.

/** How long after a key the typed text is still being added to (ms). */
export const TYPE_AHEAD_PAUSE = 700;

/** One list's typed text; `now` is the clock (a test passes its own). */
export function createTypeAhead(now = () => Date.now(), pause = TYPE_AHEAD_PAUSE) {
  let typed = '';
  let last = -Infinity;

  return {
    /**
     * The index of the entry the key `char` leads to among `labels`, counting
     * from the entry at `current`; -1 when none matches.
     */
    next(labels, current, char) {
      const at = now();
      typed = at - last > pause ? char : typed + char;
      last = at;
      const wanted = typed.toLocaleLowerCase();
      const repeated = [...wanted].every((c) => c === wanted[0]);
      const count = labels.length;
      // A new search starts at the current entry (it may still match); one
      // letter again, and again, moves on past it.
      const start = typed.length === 1 || repeated ? current + 1 : current;
      const needle = repeated ? wanted[0] : wanted;
      for (let step = 0; step < count; step += 1) {
        const index = (((start + step) % count) + count) % count;
        if (String(labels[index]).toLocaleLowerCase().startsWith(needle)) return index;
      }
      return -1;
    },
    /** Forgets the typed text: the next key starts a new search. */
    reset() {
      typed = '';
      last = -Infinity;
    },
  };
}
