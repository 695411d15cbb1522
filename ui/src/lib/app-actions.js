// The app page's nine operations on the device: when each may run, the
// dialogs they open, the host calls and the toast or error each answer gives.

import { ref } from 'vue';
import { invoke, openDialog } from './bridge.js';
import { failureText } from './failure.js';
import { showToast } from './toast.js';
import { dialogPath, isActionDisabled, summarizeBatch } from './apps.js';

/**
 * `serial` (a ref, "" for none), `targets` (a ref of the selected packages
 * that are rows), `loading` (a ref) and `loadApps(forced)` come from the list;
 * `setError(text)` puts a text on the page's error channel; `confirm(key,
 * packages)` answers a promise of whether the user agreed (true for an
 * action that asks nothing) and `confirming()` whether a question is open.
 * Answers `busy` (a ref, true while an operation runs), `isDisabled(action)`
 * and `run(action)`.
 */
export function useAppActions({ serial, targets, loading, loadApps, setError, confirm, confirming }) {
  const busy = ref(false);

  const isDisabled = (action) =>
    isActionDisabled(action, {
      hasDevice: serial.value !== '',
      loading: loading.value,
      actionBusy: busy.value,
      targets: targets.value,
    });

  const setMessage = ({ text, tone }) => showToast({ message: text, tone });

  async function pickPath(options) {
    return dialogPath(await openDialog(options));
  }

  // A dialog answered after the page moved to another device answers for a
  // device the page no longer shows: the operation is dropped, as if cancelled.
  const stillShown = (current) => serial.value === current;

  async function runInstall(current) {
    let apkPath;
    try {
      apkPath = await pickPath({
        title: '选择要安装的 APK',
        multiple: false,
        directory: false,
        filters: [{ name: 'Android APK', extensions: ['apk'] }],
      });
    } catch (err) {
      setError(failureText('安装 APK 失败', err));
      return;
    }
    if (!apkPath || !stillShown(current)) return;
    busy.value = true;
    setError('');
    try {
      await invoke('install_device_apk', { serial: current, apkPath });
      setMessage({ text: '安装 APK 成功', tone: 'success' });
      await loadApps(true);
    } catch (err) {
      setError(failureText('安装 APK 失败', err));
    }
    busy.value = false;
  }

  async function runBatch(action, current, packageNames) {
    const args = { serial: current, packageNames };
    switch (action.key) {
      case 'uninstall':
      case 'uninstall-keep': {
        const keepData = action.key === 'uninstall-keep';
        const result = await invoke('uninstall_device_apps', { ...args, keepData });
        setMessage(summarizeBatch(action.label, result));
        await loadApps(true);
        return;
      }
      case 'disable':
      case 'enable': {
        const enabled = action.key === 'enable';
        setMessage(summarizeBatch(action.label, await invoke('set_device_apps_enabled', { ...args, enabled })));
        return;
      }
      case 'launch': {
        const answer = await invoke('launch_device_app', { serial: current, packageName: packageNames[0] });
        setMessage({ text: answer === undefined || answer === null ? '' : String(answer), tone: 'success' });
        return;
      }
      case 'force-stop':
        setMessage(summarizeBatch(action.label, await invoke('force_stop_device_apps', args)));
        return;
      case 'clear-data':
        setMessage(summarizeBatch(action.label, await invoke('clear_device_app_data', args)));
        return;
      case 'extract': {
        // Cancelling the folder dialog still exports, into the default folder.
        const outputDir = await pickPath({ title: '选择 APK 导出目录', multiple: false, directory: true });
        if (!stillShown(current)) return;
        setMessage(summarizeBatch(action.label, await invoke('extract_device_apks', { ...args, outputDir })));
        return;
      }
      default:
    }
  }

  async function run(action) {
    if (isDisabled(action) || confirming()) return;
    // The device and the packages are taken before any dialog opens.
    const current = serial.value;
    const packageNames = [...targets.value];
    if (action.key === 'install') {
      await runInstall(current);
      return;
    }
    // The page cancels its question when its device changes; an answer
    // that still comes for another device than the shown one acts on none.
    if (!(await confirm(action.key, packageNames)) || !stillShown(current)) return;
    busy.value = true;
    setError('');
    try {
      await runBatch(action, current, packageNames);
    } catch (err) {
      setError(failureText('执行操作失败', err));
    }
    busy.value = false;
  }

  return { busy, isDisabled, run };
}
