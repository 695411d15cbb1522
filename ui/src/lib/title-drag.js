// When a press on the title bar becomes a window move.
//
// The move is asked for only once the pointer has travelled a few pixels
// with the primary button still held. Asking for it on the press itself
// loses to a quick click (a touchpad tap sends press and release in the same
// instant): the release is over before the window manager takes the
// pointer, so the move never ends and the window follows the pointer with
// no button held. A click that does not travel stays a click, so two of them
// still make the double click that toggles maximize.

/** How far (CSS px, either axis) the pointer travels before the window moves. */
export const MOVE_THRESHOLD = 4;

const PRIMARY = 0;
const PRIMARY_HELD = 1; // the primary button's bit in MouseEvent.buttons

/**
 * Follows one press at a time. `startMove` is called at most once per press,
 * on the first motion past the threshold with the button still held.
 */
export function createTitleDrag(startMove, threshold = MOVE_THRESHOLD) {
  let origin = null; // {x, y} of a press that may still become a move

  return {
    /** Whether a press waits for motion (the caller listens to motion meanwhile). */
    get pending() {
      return origin !== null;
    },
    /** A press on the title bar; true when it may become a move. */
    press(event) {
      origin = null;
      // Only the first press of a click sequence: the second one of a double
      // click belongs to the double click.
      if (event.button !== PRIMARY || event.detail > 1) return false;
      origin = { x: event.clientX, y: event.clientY };
      return true;
    },
    /** Pointer motion anywhere while a press is pending. */
    move(event) {
      if (origin === null) return;
      // A release the page never saw (it happened outside the view) ends it.
      if ((event.buttons & PRIMARY_HELD) === 0) {
        origin = null;
        return;
      }
      const dx = Math.abs(event.clientX - origin.x);
      const dy = Math.abs(event.clientY - origin.y);
      if (dx < threshold && dy < threshold) return;
      origin = null;
      startMove();
    },
    /** The primary button's release: the press stays a click. */
    release(event) {
      if (event.button === PRIMARY) origin = null;
    },
    cancel() {
      origin = null;
    },
  };
}
