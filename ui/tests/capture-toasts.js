import { TOAST_EVENT } from '../src/lib/toast.js';

/** Records every toast request from now until stop(). */
export function captureToasts() {
  const seen = [];
  const onToast = (e) => seen.push(e.detail);
  window.addEventListener(TOAST_EVENT, onToast);
  return { seen, stop: () => window.removeEventListener(TOAST_EVENT, onToast) };
}
