// The app page's list of one device: its rows and the selection on them, the
// two cache statuses, the list calls and the load's progress and snapshot
// events. One list call runs at a time; a load's snapshots and counts are
// taken up at most four times a second, in the loading marks' frames.

import { computed, markRaw, nextTick, onBeforeUnmount, reactive, watch } from 'vue';
import { invoke } from './bridge.js';
import { failureText } from './failure.js';
import { applyAppList, emptyCacheStatus, emptyProgress } from './apps.js';
import { frameScheduler, latestPerFrame } from './latest-per-frame.js';
import { onMarksTicks } from './steps.js';

// Snapshots replace each other: only the newest is taken up, once per frame
// (see latest-per-frame.js), and its serial is checked again then. So are the
// progress counts of a load. Both at most four times a second, and in the
// frames that move the loading marks (see steps.js): a big phone sends a
// snapshot and a count for every label, and without a GPU each frame that
// shows a change costs the processor the load itself runs on.
const LOADING_MIN_GAP_MS = 250;

/**
 * `serial` is the usable serial (a ref; "" for none); `setError(text)` puts
 * a text on the page's error channel ("" clears it). Answers the reactive
 * `state` (rows, selectedPackages, cacheStatus, progress, appsLoading),
 * `loading`, `loadApps(forced)`, `reset()` for a snapshot without devices,
 * and `events`, the host events to subscribe to as [name, handler].
 */
export function useAppListLoading({ serial, setError }) {
  const state = reactive({
    rows: [],
    selectedPackages: [],
    cacheStatus: emptyCacheStatus(),
    progress: emptyProgress(),
    appsLoading: false,
    pendingReload: false,
    pendingForced: false,
  });

  const loading = computed(() => state.appsLoading || Boolean(state.progress?.loading));

  const takeUps = onMarksTicks(frameScheduler());
  const snapshots = latestPerFrame(
    (payload) => {
      if (payload.serial !== serial.value) return undefined;
      setRows(payload.apps);
      return nextTick();
    },
    { minGap: LOADING_MIN_GAP_MS, scheduler: takeUps },
  );
  const progressCounts = latestPerFrame(
    (payload) => {
      if (payload.serial === serial.value) state.progress = payload;
    },
    { minGap: LOADING_MIN_GAP_MS, scheduler: takeUps },
  );
  onBeforeUnmount(() => {
    snapshots.drop();
    progressCounts.drop();
  });

  function clearRows() {
    snapshots.drop();
    state.rows = [];
    state.selectedPackages = [];
  }

  function resetCards() {
    progressCounts.drop();
    state.cacheStatus = emptyCacheStatus();
    state.progress = emptyProgress();
  }

  function reset() {
    clearRows();
    resetCards();
  }

  // The rows are replaced whole, never changed in place: kept raw, they cost no
  // reactive wrapper per row each time a snapshot replaces a thousand of them.
  function setRows(list) {
    const next = applyAppList(list, state.selectedPackages);
    state.rows = markRaw(next.rows);
    state.selectedPackages = next.selectedPackages;
  }

  // A list answer is newer than any snapshot still waiting for its frame.
  function applyList(list) {
    snapshots.drop();
    setRows(list);
  }

  // Reads one status of the device into state[key]: with no usable device, no
  // answer or a failed call it is the empty one.
  async function refreshDeviceStatus(key, command, empty) {
    const current = serial.value;
    if (!current) {
      state[key] = empty();
      return;
    }
    try {
      state[key] = (await invoke(command, { serial: current })) ?? empty();
    } catch {
      state[key] = empty();
    }
  }

  const refreshCacheStatus = () => refreshDeviceStatus('cacheStatus', 'get_app_list_cache_status', emptyCacheStatus);
  const refreshAppProgress = () => refreshDeviceStatus('progress', 'get_app_list_progress', emptyProgress);

  // One list call at a time: requests made meanwhile collapse into one reload,
  // forced when any of them was.
  async function loadApps(forced = false) {
    if (state.appsLoading) {
      state.pendingReload = true;
      state.pendingForced = state.pendingForced || forced;
      return;
    }
    const current = serial.value;
    if (!current) {
      clearRows();
      return;
    }
    state.appsLoading = true;
    state.progress = { ...emptyProgress(), serial: current, loading: true };
    if (forced) clearRows();
    setError('');
    try {
      const answer = await invoke('list_device_apps', {
        serial: current,
        includeUser: true,
        includeSystem: true,
        forceRefresh: forced,
      });
      // A forced load's rows come through the snapshot events of the load it starts.
      if (!forced) applyList(answer);
    } catch (err) {
      setError(failureText('读取应用列表失败', err));
    }
    await refreshCacheStatus();
    await refreshAppProgress();
    state.appsLoading = false;
    if (state.pendingReload) {
      const again = state.pendingForced;
      state.pendingReload = false;
      state.pendingForced = false;
      loadApps(again);
    }
  }

  function onProgressEvent(payload) {
    if (!payload || typeof payload !== 'object' || payload.serial !== serial.value) return;
    if (payload.loading !== false) {
      progressCounts.offer(payload);
      return;
    }
    // The load's end waits for nothing.
    progressCounts.drop();
    state.progress = payload;
    refreshCacheStatus();
    loadApps(false);
  }

  function onSnapshotEvent(payload) {
    if (!payload || typeof payload !== 'object' || payload.serial !== serial.value) return;
    snapshots.offer(payload);
    // The load's complete list waits for nothing.
    if (payload.loading === false) snapshots.flush();
  }

  watch(
    serial,
    async (current) => {
      if (!current) {
        reset();
        return;
      }
      // The list is asked for with the two statuses, not after them: the rows
      // come as soon as the list does.
      await Promise.all([refreshCacheStatus(), refreshAppProgress(), loadApps(false)]);
    },
    { immediate: true },
  );

  return {
    state,
    loading,
    loadApps,
    reset,
    events: [
      ['app-list-progress-updated', onProgressEvent],
      ['app-list-snapshot-updated', onSnapshotEvent],
    ],
  };
}
