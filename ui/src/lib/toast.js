// Toasts travel as a window event so any page can raise one without knowing
// where the host component sits.

export const TOAST_EVENT = 'quorvel:toast';
export const TOAST_TONES = ['info', 'success', 'warn', 'error'];
export const DEFAULT_TOAST_MS = 3200;

function normalizeDuration(value) {
  if (value === undefined || value === null) return DEFAULT_TOAST_MS;
  const n = Number(value);
  if (!Number.isFinite(n)) return DEFAULT_TOAST_MS;
  if (n < 0) return 0; // stays until closed
  return Math.min(12000, Math.max(1200, n));
}

/** Raises a toast. Takes a text or {message, tone, duration}. */
export function showToast(request) {
  const req = typeof request === 'string' ? { message: request } : request ?? {};
  const message = String(req.message ?? '').trim();
  if (!message) return;
  let tone = String(req.tone ?? 'info').toLowerCase();
  if (!TOAST_TONES.includes(tone)) tone = 'info';
  const duration = normalizeDuration(req.duration);
  window.dispatchEvent(new CustomEvent(TOAST_EVENT, { detail: { message, tone, duration } }));
}
