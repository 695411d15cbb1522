// What every in-page dialog shares: the question a page waits on, and the
// keyboard behaviour of a modal dialog drawn over the window.
//
// A page that asks before it acts:
//
//   const confirmation = useConfirmation();
//   if (!(await confirmation.ask({ title: '确认删除', message }))) return;
//
//   <ConfirmDialog v-if="confirmation.pending.value" v-bind="confirmation.pending.value"
//                  :return-focus="() => openerEl.value"
//                  @confirm="confirmation.answer(true)" @cancel="confirmation.answer(false)" />
//
//   (`confirmation.cancel()` when the question's subject goes away, e.g. the
//   device is unplugged; a question open when the page is removed answers false.)
//
// A dialog component that is modal for the keyboard (ConfirmDialog and the
// file page's properties dialog are):
//
//   const panelEl = ref(null);
//   useModalFocus(panelEl, {
//     initialFocus: () => closeEl.value,   // where the focus goes on open
//     onEscape: () => emit('close'),
//     returnFocus: () => openerEl.value,   // where it goes back on close
//   });

import { nextTick, onBeforeUnmount, onMounted, shallowRef, unref } from 'vue';

/**
 * One open question at a time. `ask(question)` shows it and resolves with
 * true (confirmed) or false (cancelled); `question` is a text (the message)
 * or an object of the dialog's props ({title, message, items, ...}).
 * `pending` is a ref holding the open question's props (a text becomes
 * {message}), null while none is open; `isOpen()` tells whether one is. `answer(yes)` closes it with that answer; `cancel()` is `answer(false)`,
 * for a page whose subject went away (a device unplugged). A question still
 * open when the page is removed is answered false, so no caller waits forever.
 */
export function useConfirmation() {
  const pending = shallowRef(null);
  let resolvePending = null;

  function answer(yes) {
    const resolve = resolvePending;
    resolvePending = null;
    pending.value = null;
    resolve?.(Boolean(yes));
  }

  function ask(question) {
    // A second question replaces the first, which counts as cancelled.
    answer(false);
    const props = typeof question === 'string' ? { message: question } : { ...question };
    return new Promise((resolve) => {
      resolvePending = resolve;
      pending.value = props;
    });
  }

  const cancel = () => answer(false);
  const isOpen = () => pending.value !== null;
  onBeforeUnmount(cancel);
  return { pending, ask, answer, cancel, isOpen };
}

/**
 * The listeners of a dialog's mask (bind them with v-on): `close()` runs
 * when a press of the main button and its release are both on the mask
 * itself, beside the dialog. A press that starts inside the dialog (to
 * select its text by dragging, say) and ends over the mask closes nothing,
 * nor does one that starts on the mask and ends inside the dialog.
 */
export function maskPresses(close) {
  let pressedOnMask = false;
  const onMask = (event) => event.button === 0 && event.target === event.currentTarget;
  return {
    mousedown(event) {
      pressedOnMask = onMask(event);
    },
    mouseup(event) {
      const pressed = pressedOnMask;
      pressedOnMask = false;
      if (pressed && onMask(event)) close();
    },
  };
}

// Shift+Tab may come as an unnamed key on the Tab key (GTK's "left tab").
const isTab = (event) => event.key === 'Tab' || event.code === 'Tab';

const FOCUSABLE = [
  'button:not(:disabled)',
  'input:not(:disabled)',
  'select:not(:disabled)',
  'textarea:not(:disabled)',
  'a[href]',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

/**
 * Makes the element in `containerRef` modal for the keyboard for as long as
 * the calling component is mounted: on mount the focus moves to
 * `initialFocus()` (or the first focusable control inside); Tab and Shift+Tab
 * go round the controls inside instead of reaching the window's controls
 * behind the mask (from outside, Tab comes back to the first and Shift+Tab
 * to the last); Escape calls `onEscape`. `returnFocus()` names where the
 * focus goes when the dialog closes (the control or list that opened it);
 * without it the focus is left where the closing put it.
 */
export function useModalFocus(containerRef, { initialFocus, onEscape, returnFocus } = {}) {
  const controls = () => [...(unref(containerRef)?.querySelectorAll(FOCUSABLE) ?? [])];

  function moveFocus(backwards) {
    const list = controls();
    if (list.length === 0) return;
    const at = list.indexOf(document.activeElement);
    const count = list.length;
    const next = at === -1 ? (backwards ? count - 1 : 0) : (at + (backwards ? -1 : 1) + count) % count;
    list[next].focus();
  }

  function onKeyDown(event) {
    if (event.key === 'Escape') onEscape?.(event);
    else if (isTab(event)) {
      event.preventDefault();
      moveFocus(event.shiftKey);
    }
  }

  onMounted(async () => {
    window.addEventListener('keydown', onKeyDown);
    await nextTick();
    (initialFocus?.() ?? controls()[0])?.focus();
  });
  onBeforeUnmount(() => {
    window.removeEventListener('keydown', onKeyDown);
    const target = returnFocus?.();
    // After the dialog's own elements are gone, so the focus is not taken
    // back by a control of the closing dialog.
    if (target) nextTick(() => target.isConnected && target.focus());
  });
}
