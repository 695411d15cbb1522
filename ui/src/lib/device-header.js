// State every page shares with its DeviceHeaderBar: the page's copy of the
// last dashboard snapshot, the busy flags and the error channel.

import { computed, reactive, watch } from 'vue';
import { showToast } from './toast.js';

export const REBOOT_OPTIONS = [
  { key: 'system', label: '重启到 系统', mode: 'system' },
  { key: 'fastboot', label: '重启到 Fastboot', mode: 'fastboot' },
  { key: 'fastbootd', label: '重启到 FastbootD', mode: 'fastbootd' },
  { key: 'recovery', label: '重启到 Recovery', mode: 'recovery' },
  { key: 'edl', label: '重启到 EDL (9008)', mode: 'edl' },
];

// Serials the UI treats as "no device". "Unknown" is deliberately not here;
// the native side refuses it itself.
const PLACEHOLDER_SERIALS = new Set(['--', '未检测', '未检测到', '未检测到设备', '设备未就绪', 'unknown']);

export function emptyDashboard() {
  return {
    selectedDevice: { name: '等待识别设备', serial: '未检测', connection: 'USB / device', state: 'offline' },
    connectedDevices: [],
    highlightMetrics: [],
    detailGroups: [],
  };
}

export function usableSerialOf(serial) {
  const trimmed = String(serial ?? '').trim();
  return trimmed === '' || PLACEHOLDER_SERIALS.has(trimmed) ? '' : trimmed;
}

export function deviceStateLabel(state) {
  const text = String(state ?? '');
  switch (text.toLowerCase()) {
    case 'device':
      return '在线';
    case 'offline':
      return '离线';
    case 'unauthorized':
      return '未授权';
    case '':
      return '未知';
    default:
      return text;
  }
}

/**
 * Creates the header state of one page visit. `onReset` is the page's own
 * reset for a snapshot without connected devices. `events` are the page's own
 * host events as [name, handler(payload)]: the bar subscribes to them right
 * after "dashboard-updated" and before it reads the cached snapshot, so the
 * page misses nothing its first load starts, and ends them with its own.
 * `afterMount` runs once the bar's mount sequence (subscriptions, cached
 * snapshot, refresh request) is done. `onReconnect` runs when a snapshot with
 * connected devices follows one without (a device plugged in again), so the
 * page can read again what its reset assumed.
 */
export function useDeviceHeader({ onReset, events = [], afterMount, onReconnect } = {}) {
  const state = reactive({
    pageSnapshot: emptyDashboard(),
    dashboardLoading: false,
    deviceMenuOpen: false,
    powerMenuOpen: false,
    rebooting: false,
    errorText: '',
  });

  const connectedDevices = computed(() =>
    Array.isArray(state.pageSnapshot.connectedDevices) ? state.pageSnapshot.connectedDevices : [],
  );
  const selectedSerial = computed(() => state.pageSnapshot.selectedDevice?.serial ?? '--');
  const usableSerial = computed(() => usableSerialOf(selectedSerial.value));
  const selectedRow = computed(() => connectedDevices.value.find((d) => d.serial === selectedSerial.value));
  const devicePickerText = computed(() => {
    if (connectedDevices.value.length === 0) return '未检测到设备';
    return selectedRow.value?.name || state.pageSnapshot.selectedDevice?.name || '设备未就绪';
  });
  const devicePickerState = computed(
    () => selectedRow.value?.state || state.pageSnapshot.selectedDevice?.state || 'offline',
  );

  // Whether the last applied snapshot listed devices; null before the first.
  let hadDevices = null;

  function applySnapshot(payload) {
    if (!payload || typeof payload !== 'object' || Array.isArray(payload)) return;
    state.pageSnapshot = payload;
    state.errorText = '';
    const hasDevices = Array.isArray(payload.connectedDevices) && payload.connectedDevices.length > 0;
    const reconnected = hadDevices === false && hasDevices;
    hadDevices = hasDevices;
    if (!hasDevices) {
      state.deviceMenuOpen = false;
      state.powerMenuOpen = false;
      onReset?.();
    }
    if (reconnected) onReconnect?.();
  }

  // Synchronous, so the same error set twice in a row toasts twice.
  watch(
    () => state.errorText,
    (text) => {
      const message = String(text ?? '').trim();
      if (!message) return;
      showToast({ message, tone: 'error', duration: 4200 });
      state.errorText = '';
    },
    { flush: 'sync' },
  );

  return {
    state,
    connectedDevices,
    selectedSerial,
    usableSerial,
    devicePickerText,
    devicePickerState,
    applySnapshot,
    events,
    afterMount,
  };
}
