// The file page's transfers: files or a folder from the PC into the shown
// folder, an entry out to a PC folder, and an entry deleted after a question.
// They exclude each other through one busy flag.

import { ref } from 'vue';
import { invoke, openDialog } from './bridge.js';
import { failureText, runWhileBusy } from './failure.js';
import { deletePrompt, dialogPaths } from './files.js';
import { showToast } from './toast.js';

// A single folder chosen in the host's dialog, or null (cancelled, or a list).
const oneFolder = (answer) =>
  answer === null || answer === undefined || answer === '' || Array.isArray(answer) ? null : answer;

/**
 * `serial`: a ref to the device's serial; `errors`: the page's error channel;
 * `listing`: the page's folder (`useFolderListing`), for the target folder,
 * the selection and the reloads; `confirmation`: the page's `useConfirmation()`.
 * Answers `transferBusy` and `uploadFiles()`, `uploadFolder()`,
 * `exportEntry(entry)` and `deleteEntry(entry)` (default: the selected entry).
 */
export function useFileTransfers({ serial, errors, listing, confirmation }) {
  const transferBusy = ref(false);
  const hasDevice = () => serial.value !== '';

  const showError = (text) => {
    errors.errorText = text;
  };
  // Runs a transfer with the shared busy flag; `failPrefix` heads the error.
  const runTransfer = (failPrefix, work) => runWhileBusy(transferBusy, showError, failPrefix, work);

  // The dialog's own failure is reported like the action's, never swallowed.
  async function askDialog(options, failPrefix) {
    try {
      return await openDialog(options);
    } catch (err) {
      errors.errorText = failureText(failPrefix, err);
      return null;
    }
  }

  async function push(localPaths, failPrefix) {
    await runTransfer(failPrefix, async () => {
      const answer = await invoke('push_device_paths', {
        serial: serial.value,
        localPaths,
        remoteDir: listing.targetDir(),
      });
      showToast({ message: answer, tone: 'success' });
      await listing.reloadCurrent({ preserveSelection: true });
    });
  }

  async function uploadFiles() {
    if (!hasDevice() || transferBusy.value) return;
    const answer = await askDialog({ title: '选择要传入设备的文件', multiple: true, directory: false }, '传入文件失败');
    const paths = dialogPaths(answer);
    if (paths.length === 0) return;
    await push(paths, '传入文件失败');
  }

  async function uploadFolder() {
    if (!hasDevice() || transferBusy.value) return;
    const answer = await askDialog({ title: '选择要传入设备的文件夹', multiple: false, directory: true }, '传入文件夹失败');
    const folder = oneFolder(answer);
    if (folder === null) return;
    await push([String(folder)], '传入文件夹失败');
  }

  async function exportEntry(entry = listing.selectedEntry.value) {
    if (!entry || transferBusy.value) return;
    const answer = await askDialog({ title: '选择导出到电脑的目录', multiple: false, directory: true }, '导出失败');
    const folder = oneFolder(answer);
    if (folder === null) return;
    await runTransfer('导出失败', async () => {
      const text = await invoke('pull_device_path', {
        serial: serial.value,
        remotePath: entry.fullPath,
        outputDir: folder,
      });
      showToast({ message: text, tone: 'success' });
    });
  }

  async function deleteEntry(entry = listing.selectedEntry.value) {
    if (!entry || transferBusy.value || confirmation.isOpen()) return;
    if (!(await confirmation.ask({ title: '确认删除', message: deletePrompt(entry.name) }))) return;
    if (transferBusy.value) return;
    await runTransfer('删除失败', async () => {
      const text = await invoke('delete_device_path', { serial: serial.value, remotePath: entry.fullPath });
      showToast({ message: text, tone: 'warn' });
      listing.selectedPath.value = '';
      await listing.reloadCurrent();
    });
  }

  return { transferBusy, uploadFiles, uploadFolder, exportEntry, deleteEntry };
}
