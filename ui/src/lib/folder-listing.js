// The file page's folder: the path box's text, the entries listed in it and
// the selected one, and the listing that fills them.

import { computed, onBeforeUnmount, ref, shallowRef } from 'vue';
import { invoke } from './bridge.js';
import { failureText } from './failure.js';
import {
  DOT_SEGMENT_REFUSED,
  HOME_PATH,
  entryViews,
  hasDotSegment,
  listedParent,
  normalizeUiPath,
  pathBoxTarget,
} from './files.js';

/**
 * `serial`: a ref to the device's serial ("" without a usable device).
 * `errors`: the page's error channel (its `errorText` is shown as an error toast).
 * `onListingStart`: runs as every listing starts (the page closes its menu).
 *
 * Answers the state (`currentPath`, `entries`, `selectedPath`,
 * `selectedEntry`, `listingLoading`) and the moves: `loadDirectory(path,
 * {preserveSelection, typed})`, `reloadCurrent(options)`, `showPath(path)`,
 * `markTyped()`, `goToParent()`, `enterFolder(entry)`, `clearListing()` and
 * `targetDir()`, the folder the path box names for a transfer.
 */
export function useFolderListing({ serial, errors, onListingStart }) {
  const currentPath = ref(HOME_PATH);
  // Whether the path box holds text the user typed. Only typed text is tidied
  // (trimmed, slashes fixed); a path the page put there from a listing or an
  // entry is sent back as it stands, since a folder named "report " is not
  // "report".
  let pathTyped = false;
  // Replaced whole on every listing, never changed in place: a folder of tens
  // of thousands of entries needs no deep watching.
  const entries = shallowRef([]);
  const selectedPath = ref('');
  // Only the newest listing may change the page: an older answer that arrives
  // late would otherwise show a folder the user has already left.
  let listingTicket = 0;
  const listingLoading = ref(false);

  const hasDevice = computed(() => serial.value !== '');
  const selectedEntry = computed(() => entries.value.find((e) => e.fullPath === selectedPath.value) ?? null);

  // Drops the shown listing; an answer still on its way is then ignored.
  function clearListing() {
    listingTicket += 1;
    listingLoading.value = false;
    entries.value = [];
    selectedPath.value = '';
  }

  function showPath(path) {
    currentPath.value = path;
    pathTyped = false;
  }

  function markTyped() {
    pathTyped = true;
  }

  // `typed`: the path is text the user typed, to be tidied before it is sent.
  // Resolves true when this listing was shown, false when it failed, was
  // refused or was overtaken by a newer one.
  async function loadDirectory(path = currentPath.value, { preserveSelection = false, typed = false } = {}) {
    if (!hasDevice.value) {
      clearListing();
      return false;
    }
    const ticket = ++listingTicket;
    listingLoading.value = true;
    onListingStart?.();
    errors.errorText = '';
    const requested = pathBoxTarget(path, typed);
    // The device would list such a path (typed, or the parent of one), but
    // every entry's path would carry the dots, and the native side refuses
    // those for every action. A listed path never holds them.
    if (hasDotSegment(requested)) {
      errors.errorText = failureText('读取文件列表失败', DOT_SEGMENT_REFUSED);
      listingLoading.value = false;
      return false;
    }
    try {
      const listing = await invoke('list_device_files', { serial: serial.value, path: requested });
      if (ticket !== listingTicket) return false;
      // The device's own name of the folder, blanks and all.
      showPath(typeof listing?.path === 'string' && listing.path !== '' ? listing.path : requested);
      const views = entryViews(listing);
      const keep = preserveSelection && views.some((e) => e.fullPath === selectedPath.value);
      entries.value = views;
      if (!keep) selectedPath.value = '';
      listingLoading.value = false;
      return true;
    } catch (err) {
      if (ticket !== listingTicket) return false;
      errors.errorText = failureText('读取文件列表失败', err);
      listingLoading.value = false;
      return false;
    }
  }

  // The folder in the path box again, read as it came there.
  function reloadCurrent(options = {}) {
    return loadDirectory(currentPath.value, { ...options, typed: pathTyped });
  }

  function goToParent() {
    const p = pathTyped ? normalizeUiPath(currentPath.value) : currentPath.value;
    if (p === '/') return;
    const parent = listedParent(p);
    showPath(parent);
    loadDirectory(parent);
  }

  function enterFolder(entry) {
    showPath(entry.fullPath);
    loadDirectory(entry.fullPath);
  }

  // Where Enter on the box would go, typed text tidied the same way.
  const targetDir = () => pathBoxTarget(currentPath.value, pathTyped);

  onBeforeUnmount(() => {
    listingTicket += 1;
  });

  return {
    currentPath,
    entries,
    selectedPath,
    selectedEntry,
    listingLoading,
    clearListing,
    showPath,
    markTyped,
    loadDirectory,
    reloadCurrent,
    goToParent,
    enterFolder,
    targetDir,
  };
}
