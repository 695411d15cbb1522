// The pixel sizes of the file page's three views, in one place: the
// windowing places rows by arithmetic on them, and the style sheet draws the
// cards and rows with them (through the custom properties of
// `viewMetricsStyle`), so the two cannot drift apart.

const GRID = { track: 108, row: 118, gap: 10, margin: 14, marginBottom: 18 };
const COMPACT = { track: 90, row: 102, gap: 9, margin: 14, marginBottom: 18 };
// A list row is at least `row` px high plus its 1 px rule and grows with its
// text; the header row likewise. Both are measured once drawn; these are
// what is assumed until then.
const LIST = { row: 38, head: 34, rule: 1 };

const GRIDS = { grid: GRID, compact: COMPACT };

/**
 * The windowing's layout of a view: `track` the width of a column (0: one
 * entry a row), `pitch` a row's height plus the gap to the next, `gap` the
 * space between columns, `offset` the space above the first row, `sticky`
 * the header's height that stays on top of the view while the rows scroll
 * under it, `margins` the horizontal space the rows leave free.
 */
export function viewLayout(mode) {
  if (mode === 'list') {
    const head = LIST.head + LIST.rule;
    return { track: 0, pitch: LIST.row + LIST.rule, gap: 0, offset: head, sticky: head, margins: 0 };
  }
  const g = GRIDS[mode] ?? GRID;
  return { track: g.track, pitch: g.row + g.gap, gap: g.gap, offset: g.margin, sticky: 0, margins: 2 * g.margin };
}

/** The custom properties the style sheet draws the view with. */
export function viewMetricsStyle(mode) {
  if (mode === 'list') {
    return { '--list-row': `${LIST.row}px`, '--list-head': `${LIST.head}px`, '--list-rule': `${LIST.rule}px` };
  }
  const g = GRIDS[mode] ?? GRID;
  return {
    '--entry-track': `${g.track}px`,
    '--entry-row': `${g.row}px`,
    '--entry-gap': `${g.gap}px`,
    '--entry-margin': `${g.margin}px`,
    '--entry-margin-bottom': `${g.marginBottom}px`,
  };
}
