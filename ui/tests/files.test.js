import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import FilesPage from '../src/pages/FilesPage.vue';
import {
  contextMenuItems,
  dialogPaths,
  entryIconKey,
  entryIconType,
  formatSize,
  fitMenuPosition,
  formatTime,
  hasDotSegment,
  listedParent,
  normalizeUiPath,
  overlayProperties,
  pathBoxTarget,
  toEntryView,
} from '../src/lib/files.js';
import { captureToasts } from './capture-toasts.js';
import { deferred, fail, installMockBridge } from './mock-bridge.js';
import { placeholderSnapshot, readySnapshot } from './fixtures.js';

describe('file page helpers', () => {
  it.each([
    ['', '/sdcard'],
    [undefined, '/sdcard'],
    ['   ', '/sdcard'],
    ['sdcard\\Download\\', '/sdcard/Download'],
    ['///', '/'],
    ['/', '/'],
    ['  /sdcard/DCIM/  ', '/sdcard/DCIM'],
    // Nothing else is rewritten: the native side resolves the path.
    ['/a//b/./c', '/a//b/./c'],
    ['"/sdcard"', '/"/sdcard"'],
  ])('normalizeUiPath(%j) is %j', (text, expected) => {
    expect(normalizeUiPath(text)).toBe(expected);
  });

  // What Enter lists and an upload targets: typed text tidied, a listed path as it stands.
  it.each([
    ['/sdcard/Download ', true, '/sdcard/Download'],
    ['sdcard\\Download\\', true, '/sdcard/Download'],
    ['', true, '/sdcard'],
    ['/storage/emulated/0/report ', false, '/storage/emulated/0/report '],
    ['/storage/emulated/0/a\\b', false, '/storage/emulated/0/a\\b'],
    ['', false, '/sdcard'],
  ])('pathBoxTarget(%j, typed %j) is %j', (text, typed, expected) => {
    expect(pathBoxTarget(text, typed)).toBe(expected);
  });

  it.each([
    ['/sdcard/Download/..', true],
    ['/sdcard/./Download', true],
    ['.', true],
    ['/sdcard/..hidden', false],
    ['/sdcard/a.', false],
    ['/sdcard/...', false],
  ])('hasDotSegment(%j) is %j', (path, expected) => {
    expect(hasDotSegment(path)).toBe(expected);
  });

  // A listed path is cut at its last slash and nothing else.
  it.each([
    ['/sdcard/report /sub', '/sdcard/report '],
    ['/sdcard/ report', '/sdcard'],
    ['/sdcard/a\\b', '/sdcard'],
    ['/sdcard', '/'],
    ['/', '/'],
  ])('listedParent(%j) is %j', (path, expected) => {
    expect(listedParent(path)).toBe(expected);
  });

  it.each([
    ['fits: at the pointer', [100, 200], [174, 160], [100, 200]],
    ['too far right: moved left', [1190, 200], [174, 160], [1024 - 174, 200]],
    ['too low: moved up', [100, 700], [174, 160], [100, 768 - 160]],
    ['in the corner: moved both ways', [1020, 760], [174, 160], [1024 - 174, 768 - 160]],
    ['just fits at the edge', [850, 608], [174, 160], [850, 608]],
    ['bigger than the window: its top left corner stays inside', [10, 10], [2000, 900], [0, 0]],
  ])('fitMenuPosition, %s', (_, [x, y], [width, height], [left, top]) => {
    expect(fitMenuPosition(x, y, { width, height }, { width: 1024, height: 768 })).toEqual({ left, top });
  });

  it.each([
    [0, '0 B'],
    [undefined, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.00 MB'],
    [5 * 1048576 + 5243, '5.01 MB'],
    [1073741824, '1.00 GB'],
    [1.5 * 1073741824, '1.50 GB'],
    [-1, '--'],
    [Number.NaN, '--'],
    ['abc', '--'],
    [Infinity, '--'],
  ])('formatSize(%j) is %j', (bytes, expected) => {
    expect(formatSize(bytes)).toBe(expected);
  });

  it('formatTime writes the local minute and refuses what is no time', () => {
    const local = new Date(2024, 0, 5, 7, 3, 59).getTime() / 1000;
    expect(formatTime(local)).toBe('2024-01-05 07:03');
    for (const bad of [0, -5, undefined, Number.NaN, 'x', 1e20]) expect(formatTime(bad)).toBe('--');
  });

  it.each([
    [{ isDirectory: true, extension: 'jpg' }, 'folder', 'fileFolder'],
    [{ isDirectory: false, extension: 'JPG' }, 'image', 'fileImage'],
    [{ isDirectory: false, extension: 'mkv' }, 'video', 'fileVideo'],
    [{ isDirectory: false, extension: 'flac' }, 'audio', 'fileAudio'],
    [{ isDirectory: false, extension: 'apk' }, 'apk', 'fileApk'],
    [{ isDirectory: false, extension: 'md' }, 'doc', 'fileDocument'],
    [{ isDirectory: false, extension: 'zip' }, 'file', 'fileGeneric'],
    [{ isDirectory: false, extension: '' }, 'file', 'fileGeneric'],
  ])('entry %j has icon type %s', (entry, type, key) => {
    expect(entryIconType(entry)).toBe(type);
    expect(entryIconKey(type)).toBe(key);
  });

  it('a shown entry keeps the received fields and adds its labels', () => {
    const view = toEntryView({ name: 'a ', fullPath: '/x/a ', isDirectory: 1, size: 4096, modified: 0, permissions: '' });
    expect(view).toMatchObject({ name: 'a ', fullPath: '/x/a ', isDirectory: true, iconType: 'folder' });
    expect([view.sizeLabel, view.modifiedLabel, view.permissionsLabel]).toEqual(['--', '--', '--']);
    expect(toEntryView({ isDirectory: false, size: 2048, permissions: '-rw-rw----' })).toMatchObject({
      sizeLabel: '2.0 KB',
      permissionsLabel: '-rw-rw----',
    });
  });

  it('the context menu offers "enter" only for folders and words the export by kind', () => {
    const menu = (entry) => contextMenuItems(entry).map((i) => [i.key, i.label, i.icon, i.tone]);
    expect(menu({ isDirectory: true })).toEqual([
      ['enter', '进入文件夹', 'contextEnter', 'normal'],
      ['export', '导出文件夹到电脑', 'contextExport', 'normal'],
      ['properties', '属性', 'contextProperties', 'normal'],
      ['delete', '删除', 'contextDelete', 'danger'],
    ]);
    expect(menu({ isDirectory: false }).map((i) => i[1])).toEqual(['导出文件到电脑', '属性', '删除']);
    expect(contextMenuItems(null)).toEqual([]);
  });

  it('properties lay the answer over the entry field by field', () => {
    const entry = { name: 'DCIM', fullPath: '/sdcard/DCIM', isDirectory: true, size: 4096, modified: 10, permissions: 'drwx' };
    expect(overlayProperties(entry, { size: 52428800, isDirectory: 1, modified: null })).toMatchObject({
      name: 'DCIM',
      fullPath: '/sdcard/DCIM',
      isDirectory: true,
      size: 52428800,
      modified: 10,
      permissions: 'drwx',
    });
    expect(overlayProperties({ name: 'x' }, {})).toMatchObject({ size: 0, modified: 0, permissions: '', isDirectory: false });
  });

  it.each([
    [null, []],
    [undefined, []],
    ['', []],
    ['/home/u/a.txt', ['/home/u/a.txt']],
    [['/a', '/b c'], ['/a', '/b c']],
  ])('the dialog answer %j is the path list %j', (answer, expected) => {
    expect(dialogPaths(answer)).toEqual(expected);
  });
});

// A device whose /sdcard resolves below /storage/emulated/0, as real ones do.
// A press of the main button on one element and its release on another, as the mouse gives them.
function pressAndRelease(from, to) {
  const at = (selector) => document.querySelector(selector);
  at(from).dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
  at(to).dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 0 }));
}

const ROOT = '/storage/emulated/0';
const entry = (name, extra = {}) => ({
  name,
  fullPath: `${extra.folder ?? ROOT}/${name}`,
  entryType: extra.isDirectory ? 'dir' : 'file',
  isDirectory: Boolean(extra.isDirectory),
  size: extra.size ?? 0,
  modified: extra.modified ?? 1700000000,
  permissions: extra.permissions ?? '-rw-rw----',
  extension: extra.extension ?? '',
});
const SDCARD = [
  entry('Download', { isDirectory: true, size: 3488, permissions: 'drwxrws---' }),
  entry('Pictures', { isDirectory: true, size: 3488, permissions: 'drwxrws---' }),
  entry('photo.JPG', { size: 1536, extension: 'jpg' }),
  entry('report ', { size: 20, extension: '' }),
];
const DOWNLOAD = [entry('setup.apk', { folder: `${ROOT}/Download`, size: 1048576, extension: 'apk' })];

function listingFor(path) {
  if (path === '/sdcard' || path === ROOT) return { path: ROOT, entries: SDCARD };
  if (path === `${ROOT}/Download` || path === '/sdcard/Download') return { path: `${ROOT}/Download`, entries: DOWNLOAD };
  if (path === '/') return { path: '/', entries: [entry('sdcard', { folder: '', isDirectory: true })] };
  if (path === '/empty') return { path: '/empty', entries: [] };
  return null;
}

describe('file page', () => {
  let host;
  let toasts;
  let wrapper;

  beforeEach(() => {
    host = installMockBridge();
    toasts = captureToasts();
    host.on('get_cached_dashboard', readySnapshot());
    host.on('list_device_files', ({ path }) => listingFor(path) ?? fail('目标路径不是文件夹或无法访问')());
  });
  afterEach(() => {
    wrapper?.unmount();
    wrapper = null;
    toasts.stop();
    host.uninstall();
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });

  async function mountPage() {
    wrapper = mount(FilesPage, { attachTo: document.body });
    await flushPromises();
    return wrapper;
  }

  const pathBox = () => wrapper.find('.path-box');
  const names = () => wrapper.findAll('.entry .entry-name').map((n) => n.text());
  const card = (name) => wrapper.findAll('.entry').find((e) => e.find('.entry-name').text() === name.trim());
  const listedPaths = () => host.callsOf('list_device_files').map((c) => c.args.path);
  const button = (cls) => wrapper.find(`.${cls}`);
  const menu = () => document.querySelector('.files-context-menu');
  const dialog = () => document.querySelector('.properties-panel');
  const toastTexts = () => toasts.seen.map((t) => [t.tone, t.message]);
  const setDialog = (answer) => host.on('plugin:dialog|open', () => answer);

  async function rightClick(name, x = 40, y = 60) {
    await card(name).trigger('contextmenu', { clientX: x, clientY: y });
  }
  async function chooseFromMenu(key) {
    menu().querySelector(`[data-key="${key}"]`).click();
    await flushPromises();
  }

  it('starts in /sdcard with the grid view and shows the folder as the device resolved it', async () => {
    await mountPage();
    expect(wrapper.find('h1').text()).toBe('文件互传');
    expect(listedPaths()).toEqual(['/sdcard']);
    expect(host.callsOf('list_device_files')[0].args.serial).toBe('PIXEL001');
    expect(pathBox().element.value).toBe(ROOT);
    expect(wrapper.find('.quick-item.is-active').exists()).toBe(false);
    expect(wrapper.find('.entry-grid').classes()).toContain('is-grid');
    expect(names()).toEqual(['Download', 'Pictures', 'photo.JPG', 'report']);
    expect(card('photo.JPG').attributes('title')).toBe('photo.JPG');
    expect(wrapper.find('.file-footer').text()).toBe('4 个项目');
  });

  it('without a usable device lists nothing', async () => {
    host.on('get_cached_dashboard', placeholderSnapshot());
    await mountPage();
    expect(listedPaths()).toEqual([]);
    expect(wrapper.find('.content-note').text()).toBe('当前目录为空');
    expect(wrapper.find('.file-footer').text()).toBe('0 个项目');
  });

  it('quick folders list their path and the one whose path is shown is highlighted', async () => {
    await mountPage();
    const quick = wrapper.findAll('.quick-item');
    expect(quick.map((q) => q.text())).toEqual(['根目录', '内部存储', '下载', '图片', '文档']);
    await quick[0].trigger('click');
    await flushPromises();
    expect(pathBox().element.value).toBe('/');
    expect(wrapper.find('.quick-item.is-active').attributes('data-key')).toBe('root');
    await quick[2].trigger('click');
    await flushPromises();
    expect(listedPaths().slice(-1)).toEqual(['/sdcard/Download']);
    expect(pathBox().element.value).toBe(`${ROOT}/Download`);
    expect(names()).toEqual(['setup.apk']);
  });

  it('goes up one folder at a time and stops at the root', async () => {
    await mountPage();
    await button('parent-dir-btn').trigger('click');
    await flushPromises();
    expect(listedPaths()).toEqual(['/sdcard', '/storage/emulated']);

    await pathBox().setValue('/');
    await pathBox().trigger('keydown', { key: 'Enter' });
    await flushPromises();
    await button('parent-dir-btn').trigger('click');
    await flushPromises();
    expect(listedPaths()).toEqual(['/sdcard', '/storage/emulated', '/']);
  });

  it('a typed path is listed on Enter and, without Enter, is where "返回上级" starts', async () => {
    await mountPage();
    await pathBox().setValue('sdcard\\Download\\');
    await pathBox().trigger('keydown', { key: 'Enter' });
    await flushPromises();
    expect(listedPaths().slice(-1)).toEqual(['/sdcard/Download']);

    await pathBox().setValue('/sdcard/Pictures/Shots');
    await button('parent-dir-btn').trigger('click');
    await flushPromises();
    expect(listedPaths().slice(-1)).toEqual(['/sdcard/Pictures']);
  });

  it('a failed listing keeps the old entries under the new path and says why', async () => {
    await mountPage();
    await wrapper.findAll('.quick-item')[4].trigger('click');
    await flushPromises();
    expect(pathBox().element.value).toBe('/sdcard/Documents');
    expect(names()).toEqual(['Download', 'Pictures', 'photo.JPG', 'report']);
    expect(toastTexts()).toEqual([['error', '读取文件列表失败：目标路径不是文件夹或无法访问']]);
    expect(toasts.seen[0].duration).toBe(4200);
  });

  // The device would list them, but every entry's path would then carry the
  // dots, and every action on such an entry is refused.
  it.each(['/sdcard/Download/..', '/sdcard/./Download', 'sdcard\\Download\\..\\'])(
    'a typed %j is refused before the device, and the shown entries stay those of their folder',
    async (typed) => {
      await mountPage();
      await pathBox().setValue(typed);
      await pathBox().trigger('keydown', { key: 'Enter' });
      await flushPromises();
      expect(listedPaths()).toEqual(['/sdcard']);
      expect(toastTexts()).toEqual([['error', '读取文件列表失败：路径含有 . 或 .. 片段，不支持当前操作']]);
      expect(names()).toEqual(['Download', 'Pictures', 'photo.JPG', 'report']);
      expect(card('photo.JPG').attributes('title')).toBe('photo.JPG');
      // Nor does "返回上级" from there or a refresh send dots to the device.
      await button('parent-dir-btn').trigger('click');
      await flushPromises();
      await pathBox().setValue(typed);
      await button('refresh-dir-btn').trigger('click');
      await flushPromises();
      expect(listedPaths().filter((path) => hasDotSegment(path))).toEqual([]);
    },
  );

  it('a click selects, a double click enters folders but only selects files', async () => {
    await mountPage();
    await card('photo.JPG').trigger('dblclick');
    await flushPromises();
    expect(card('photo.JPG').classes()).toContain('is-selected');
    expect(listedPaths()).toEqual(['/sdcard']);

    await card('Download').trigger('click');
    expect(card('Download').classes()).toContain('is-selected');
    expect(card('photo.JPG').classes()).not.toContain('is-selected');
    await card('Download').trigger('dblclick');
    await flushPromises();
    expect(listedPaths()).toEqual(['/sdcard', `${ROOT}/Download`]);
    expect(names()).toEqual(['setup.apk']);
    expect(wrapper.find('.entry.is-selected').exists()).toBe(false);
  });

  it('refresh keeps the selection, other listings drop it', async () => {
    await mountPage();
    await card('Pictures').trigger('click');
    await button('refresh-dir-btn').trigger('click');
    await flushPromises();
    expect(listedPaths()).toEqual(['/sdcard', ROOT]);
    expect(card('Pictures').classes()).toContain('is-selected');
    await pathBox().trigger('keydown', { key: 'Enter' });
    await flushPromises();
    expect(wrapper.find('.entry.is-selected').exists()).toBe(false);
  });

  it('while a listing runs the toolbar buttons wait and the note follows the entries', async () => {
    await mountPage();
    const answer = deferred();
    host.on('list_device_files', () => answer.promise);
    await button('refresh-dir-btn').trigger('click');
    await flushPromises();
    expect(button('parent-dir-btn').attributes('disabled')).toBeDefined();
    expect(button('refresh-dir-btn').attributes('disabled')).toBeDefined();
    expect(wrapper.find('.refresh-dir-icon').classes()).toContain('is-spinning');
    const notes = wrapper.findAll('.entry-grid > *');
    expect(notes.at(-1).text()).toBe('正在读取目录...');
    expect(notes).toHaveLength(5);
    answer.resolve({ path: '/empty', entries: [] });
    await flushPromises();
    expect(wrapper.find('.content-note').text()).toBe('当前目录为空');
    expect(button('refresh-dir-btn').attributes('disabled')).toBeUndefined();
  });

  it('an older listing that answers after a newer one is dropped', async () => {
    await mountPage();
    const slow = deferred();
    host.on('list_device_files', ({ path }) => (path === '/' ? slow.promise : listingFor(path)));
    await wrapper.findAll('.quick-item')[0].trigger('click');
    await wrapper.findAll('.quick-item')[2].trigger('click');
    await flushPromises();
    slow.resolve(listingFor('/'));
    await flushPromises();
    expect(pathBox().element.value).toBe(`${ROOT}/Download`);
    expect(names()).toEqual(['setup.apk']);
  });

  it('the three views show the same entries; the list shows sizes, permissions and times', async () => {
    await mountPage();
    const views = wrapper.findAll('.view-btn');
    expect(views.map((v) => v.attributes('title'))).toEqual(['网格视图', '紧凑网格', '列表视图']);
    await views[1].trigger('click');
    expect(wrapper.find('.entry-grid').classes()).toContain('is-compact');
    expect(views[1].classes()).toContain('is-active');
    await views[2].trigger('click');
    expect(wrapper.find('.list-head').text()).toBe('名称大小权限修改时间');
    const row = card('photo.JPG').findAll('span.list-size, span.list-mono').map((s) => s.text());
    expect(row).toEqual(['1.5 KB', '-rw-rw----', formatTime(1700000000)]);
    expect(card('Download').find('.list-size').text()).toBe('--');
    expect(names()).toEqual(['Download', 'Pictures', 'photo.JPG', 'report']);
  });

  describe('uploads', () => {
    it('pushes the chosen files into the path in the box, toasts the answer and relists keeping the selection', async () => {
      await mountPage();
      await card('photo.JPG').trigger('click');
      setDialog(['/home/u/a.txt', '/home/u/b c.png']);
      host.on('push_device_paths', '已传入 2 个项目');
      await pathBox().setValue(ROOT);
      await button('upload-btn').trigger('click');
      await flushPromises();
      expect(host.callsOf('plugin:dialog|open')[0].args.options).toEqual({
        title: '选择要传入设备的文件',
        multiple: true,
        directory: false,
      });
      expect(host.callsOf('push_device_paths')[0].args).toEqual({
        serial: 'PIXEL001',
        localPaths: ['/home/u/a.txt', '/home/u/b c.png'],
        remoteDir: ROOT,
      });
      expect(toasts.seen).toEqual([{ message: '已传入 2 个项目', tone: 'success', duration: 3200 }]);
      expect(listedPaths()).toEqual(['/sdcard', ROOT]);
      expect(card('photo.JPG').classes()).toContain('is-selected');
    });

    it('sends a typed path that was never listed as the target', async () => {
      await mountPage();
      setDialog('/home/u/a.txt');
      host.on('push_device_paths', '已传入 1 个项目');
      await pathBox().setValue('/sdcard/Music');
      await button('upload-btn').trigger('click');
      await flushPromises();
      expect(host.callsOf('push_device_paths')[0].args).toMatchObject({ localPaths: ['/home/u/a.txt'], remoteDir: '/sdcard/Music' });
    });

    // Enter on the same text would list /sdcard/Download: the upload goes there too.
    it.each([
      ['/sdcard/Download ', '/sdcard/Download'],
      ['  sdcard\\Download\\', '/sdcard/Download'],
      ['', '/sdcard'],
    ])('a typed, un-entered %j uploads into %j and lists it', async (typed, target) => {
      await mountPage();
      setDialog('/home/u/a.txt');
      host.on('push_device_paths', '已传入 1 个项目');
      await pathBox().setValue(typed);
      await button('upload-btn').trigger('click');
      await flushPromises();
      expect(host.callsOf('push_device_paths')[0].args.remoteDir).toBe(target);
      expect(listedPaths().at(-1)).toBe(target);
    });

    it('pushes one chosen folder; a cancelled dialog or a list does nothing', async () => {
      await mountPage();
      for (const answer of [null, ['/a', '/b']]) {
        setDialog(answer);
        await button('upload-folder-btn').trigger('click');
        await flushPromises();
      }
      expect(host.callsOf('push_device_paths')).toHaveLength(0);
      setDialog('/home/u/photos');
      host.on('push_device_paths', '已传入 1 个项目');
      await button('upload-folder-btn').trigger('click');
      await flushPromises();
      expect(host.callsOf('plugin:dialog|open')[2].args.options).toEqual({
        title: '选择要传入设备的文件夹',
        multiple: false,
        directory: true,
      });
      expect(host.callsOf('push_device_paths')[0].args.localPaths).toEqual(['/home/u/photos']);
      expect(toastTexts()).toEqual([['success', '已传入 1 个项目']]);
    });

    it.each([
      ['upload-btn', '/home/u/a.txt', '传入文件失败：本地路径不存在: /home/u/a.txt'],
      ['upload-folder-btn', '/home/u/a', '传入文件夹失败：本地路径不存在: /home/u/a'],
    ])('%s: a failed push toasts with its prefix and does not relist', async (cls, chosen, text) => {
      await mountPage();
      setDialog(chosen);
      host.on('push_device_paths', fail(`本地路径不存在: ${chosen}`));
      await button(cls).trigger('click');
      await flushPromises();
      expect(toastTexts()).toEqual([['error', text]]);
      expect(listedPaths()).toEqual(['/sdcard']);
      expect(button(cls).attributes('disabled')).toBeUndefined();
    });

    it('a cancelled file dialog does nothing', async () => {
      await mountPage();
      setDialog(null);
      await button('upload-btn').trigger('click');
      await flushPromises();
      expect(host.callsOf('push_device_paths')).toHaveLength(0);
      expect(toasts.seen).toEqual([]);
    });
  });

  it('while a transfer runs every transfer button is disabled', async () => {
    await mountPage();
    const download = button('download-btn');
    const downloadFolder = button('download-folder-btn');
    expect(download.attributes('disabled')).toBeDefined();
    await card('photo.JPG').trigger('click');
    expect(download.attributes('disabled')).toBeUndefined();
    expect(downloadFolder.attributes('disabled')).toBeDefined();
    await card('Download').trigger('click');
    expect(downloadFolder.attributes('disabled')).toBeUndefined();

    const answer = deferred();
    setDialog('/home/u/out');
    host.on('pull_device_path', () => answer.promise);
    await download.trigger('click');
    await flushPromises();
    for (const cls of ['upload-btn', 'upload-folder-btn', 'download-btn', 'download-folder-btn']) {
      expect(button(cls).attributes('disabled'), cls).toBeDefined();
    }
    answer.resolve('已导出 Download');
    await flushPromises();
    expect(button('upload-btn').attributes('disabled')).toBeUndefined();
    expect(toastTexts()).toEqual([['success', '已导出 Download']]);
  });

  describe('export', () => {
    it('pulls the selected entry into the chosen folder without relisting', async () => {
      await mountPage();
      await card('report ').trigger('click');
      setDialog('/home/u/out dir');
      host.on('pull_device_path', '已导出 report ');
      await button('download-btn').trigger('click');
      await flushPromises();
      expect(host.callsOf('plugin:dialog|open')[0].args.options).toEqual({
        title: '选择导出到电脑的目录',
        multiple: false,
        directory: true,
      });
      // The name with its trailing space goes out exactly as listed.
      expect(host.callsOf('pull_device_path')[0].args).toEqual({
        serial: 'PIXEL001',
        remotePath: `${ROOT}/report `,
        outputDir: '/home/u/out dir',
      });
      expect(toastTexts()).toEqual([['success', '已导出 report']]);
      expect(listedPaths()).toEqual(['/sdcard']);
    });

    it('the context menu exports its entry; a failure toasts, a cancel does nothing', async () => {
      await mountPage();
      setDialog(null);
      await rightClick('Pictures');
      await chooseFromMenu('export');
      expect(host.callsOf('pull_device_path')).toHaveLength(0);

      setDialog('/home/u/out');
      host.on('pull_device_path', fail('remote object does not exist'));
      await rightClick('Pictures');
      await chooseFromMenu('export');
      expect(host.callsOf('pull_device_path')[0].args.remotePath).toBe(`${ROOT}/Pictures`);
      expect(toastTexts()).toEqual([['error', '导出失败：remote object does not exist']]);
    });
  });

  describe('delete', () => {
    const question = () => document.querySelector('.confirm-dialog');
    async function answer(button) {
      question().querySelector(button).click();
      await flushPromises();
    }
    beforeEach(() => {
      // The page asks in its own dialog, never in the browser's box.
      vi.spyOn(window, 'confirm').mockImplementation(() => {
        throw new Error('window.confirm used');
      });
    });

    it('asks in the page\'s own dialog, with the menu closed, in the page\'s language', async () => {
      await mountPage();
      await rightClick('report ');
      await chooseFromMenu('delete');
      expect(menu()).toBeNull();
      expect(question().getAttribute('aria-modal')).toBe('true');
      expect(question().querySelector('.confirm-title').textContent).toBe('确认删除');
      expect(question().querySelector('.confirm-message').textContent).toBe('确认删除 report  吗？此操作不可撤销。');
      expect([...question().querySelectorAll('button')].map((b) => b.textContent.trim())).toEqual(['取消', '确定']);
      // A stray Enter lands on the cancel button.
      expect(document.activeElement?.textContent).toBe('取消');
      expect(host.callsOf('delete_device_path')).toHaveLength(0);
    });

    it.each([
      ['取消', () => answer('.confirm-cancel')],
      ['Escape', async () => {
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
        await flushPromises();
      }],
      ['a press and release beside the dialog', async () => {
        pressAndRelease('.confirm-backdrop', '.confirm-backdrop');
        await flushPromises();
      }],
    ])('%s deletes nothing and closes the question', async (_, refuse) => {
      await mountPage();
      await rightClick('photo.JPG');
      await chooseFromMenu('delete');
      await refuse();
      expect(question()).toBeNull();
      expect(host.callsOf('delete_device_path')).toHaveLength(0);
      expect(card('photo.JPG').classes()).toContain('is-selected');
      // The next delete asks again.
      await rightClick('photo.JPG');
      await chooseFromMenu('delete');
      expect(question()).not.toBeNull();
    });

    it('a device that goes away while the question is open deletes nothing', async () => {
      await mountPage();
      await rightClick('photo.JPG');
      await chooseFromMenu('delete');
      host.emit('dashboard-updated', placeholderSnapshot());
      await flushPromises();
      expect(question()).toBeNull();
      expect(host.callsOf('delete_device_path')).toHaveLength(0);
    });

    it('deletes after OK, toasts the answer as a warning and relists with nothing selected', async () => {
      await mountPage();
      host.on('delete_device_path', '已删除 photo.JPG');
      await rightClick('photo.JPG');
      await chooseFromMenu('delete');
      expect(host.callsOf('delete_device_path')).toHaveLength(0);
      await answer('.confirm-ok');
      expect(question()).toBeNull();
      expect(host.callsOf('delete_device_path')[0].args).toEqual({ serial: 'PIXEL001', remotePath: `${ROOT}/photo.JPG` });
      expect(toasts.seen).toEqual([{ message: '已删除 photo.JPG', tone: 'warn', duration: 3200 }]);
      expect(listedPaths()).toEqual(['/sdcard', ROOT]);
      expect(wrapper.find('.entry.is-selected').exists()).toBe(false);
    });

    it('a failed delete toasts, keeps the selection and does not relist', async () => {
      await mountPage();
      host.on('delete_device_path', fail('当前路径受保护，禁止直接删除'));
      await rightClick('Download');
      await chooseFromMenu('delete');
      await answer('.confirm-ok');
      expect(toastTexts()).toEqual([['error', '删除失败：当前路径受保护，禁止直接删除']]);
      expect(card('Download').classes()).toContain('is-selected');
      expect(listedPaths()).toEqual(['/sdcard']);
    });
  });

  describe('context menu', () => {
    it('opens at the pointer on the entry, selects it, and moves with the next right-click', async () => {
      await mountPage();
      await rightClick('Download', 700, 400);
      await flushPromises();
      expect(card('Download').classes()).toContain('is-selected');
      expect([menu().style.left, menu().style.top]).toEqual(['700px', '400px']);
      expect([...menu().querySelectorAll('.context-label')].map((i) => i.textContent)).toEqual([
        '进入文件夹',
        '导出文件夹到电脑',
        '属性',
        '删除',
      ]);
      expect(menu().querySelector('[data-key="delete"]').classList).toContain('is-danger');

      await rightClick('photo.JPG', 300, 200);
      await flushPromises();
      expect([menu().style.left, menu().style.top]).toEqual(['300px', '200px']);
      expect(menu().querySelector('[data-key="enter"]')).toBeNull();
    });

    it('near the window\'s right or bottom edge moves in so all of it is inside', async () => {
      await mountPage();
      // jsdom lays nothing out: the menu gets the size it has in the window.
      vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function box() {
        const height = this.classList.contains('files-context-menu') ? this.children.length * 38 + 16 : 0;
        return { x: 0, y: 0, left: 0, top: 0, width: height ? 190 : 0, height, right: 0, bottom: 0 };
      });
      const [width, height] = [window.innerWidth, window.innerHeight];
      await rightClick('Download', width - 20, height - 10);
      await flushPromises();
      expect([menu().style.left, menu().style.top]).toEqual([`${width - 190}px`, `${height - (4 * 38 + 16)}px`]);
      // A file's menu is one item shorter.
      await rightClick('photo.JPG', 100, height - 10);
      await flushPromises();
      expect([menu().style.left, menu().style.top]).toEqual(['100px', `${height - (3 * 38 + 16)}px`]);
      expect(menu().querySelector('[data-key="delete"]')).not.toBeNull();
    });

    it('"进入文件夹" lists the folder', async () => {
      await mountPage();
      await rightClick('Download');
      await chooseFromMenu('enter');
      expect(menu()).toBeNull();
      expect(listedPaths()).toEqual(['/sdcard', `${ROOT}/Download`]);
    });

    it.each([
      ['a press outside it', (w) => w.find('.file-footer').trigger('mousedown')],
      ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
      ['a right-click on the panel outside the entries', (w) => w.find('.file-footer').trigger('contextmenu')],
      ['a click on an entry', (w) => w.findAll('.entry')[1].trigger('click')],
      ['the entries scrolling under it', (w) => w.find('.content').trigger('scroll')],
    ])('closes on %s', async (_, act) => {
      await mountPage();
      await rightClick('Download');
      expect(menu()).not.toBeNull();
      await act(wrapper);
      await flushPromises();
      expect(menu()).toBeNull();
    });

    it('a press inside it keeps it open so its item can be chosen', async () => {
      await mountPage();
      await rightClick('Download');
      menu().querySelector('.context-item').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      await flushPromises();
      expect(menu()).not.toBeNull();
    });

    it('a right-click on the panel is no browser menu', async () => {
      await mountPage();
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      wrapper.find('.file-footer').element.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
    });
  });

  describe('properties', () => {
    const lines = () => [...dialog().querySelectorAll('.properties-line')].map((l) => l.textContent.replace(/\s+/g, ''));

    it('shows the listed values while loading, then the device answer', async () => {
      await mountPage();
      const answer = deferred();
      host.on('get_device_path_properties', () => answer.promise);
      await rightClick('Download');
      await chooseFromMenu('properties');
      expect(host.callsOf('get_device_path_properties')[0].args).toEqual({ serial: 'PIXEL001', path: `${ROOT}/Download` });
      expect(dialog().getAttribute('aria-label')).toBe('文件属性');
      expect(dialog().querySelector('.properties-name').textContent).toBe('Download');
      expect(lines()).toEqual(['大小：加载中...', '权限：加载中...', '修改：加载中...']);
      expect(dialog().querySelector('.properties-loading').style.display).toBe('');

      answer.resolve({ name: 'Download', fullPath: `${ROOT}/Download`, isDirectory: true, size: 52428800, modified: 1700000000, permissions: 'drwxrws---' });
      await flushPromises();
      expect(lines()).toEqual(['大小：50.00MB', '权限：drwxrws---', `修改：${formatTime(1700000000).replace(' ', '')}`]);
      // The folder's size column still shows "--".
      await wrapper.findAll('.view-btn')[2].trigger('click');
      expect(card('Download').find('.list-size').text()).toBe('--');
    });

    it('shows only the answer of the latest opening, and none after closing', async () => {
      await mountPage();
      const answers = { [`${ROOT}/Download`]: deferred(), [`${ROOT}/Pictures`]: deferred() };
      host.on('get_device_path_properties', ({ path }) => answers[path].promise);
      await rightClick('Download');
      await chooseFromMenu('properties');
      await rightClick('Pictures');
      await chooseFromMenu('properties');
      answers[`${ROOT}/Pictures`].resolve({ name: 'Pictures', size: 2048 });
      await flushPromises();
      answers[`${ROOT}/Download`].resolve({ name: 'Download', size: 999999999 });
      await flushPromises();
      expect(dialog().querySelector('.properties-name').textContent).toBe('Pictures');
      expect(lines()[0]).toBe('大小：2.0KB');

      const late = deferred();
      host.on('get_device_path_properties', () => late.promise);
      await rightClick('photo.JPG');
      await chooseFromMenu('properties');
      dialog().querySelector('.properties-close').click();
      await flushPromises();
      late.resolve({ name: 'photo.JPG' });
      await flushPromises();
      expect(document.querySelector('.properties-mask')).toBeNull();
    });

    it('a failure toasts at once and leaves the listed values in the open dialog', async () => {
      await mountPage();
      host.on('get_device_path_properties', fail('目标路径不存在或无法访问'));
      await rightClick('photo.JPG');
      await chooseFromMenu('properties');
      expect(toasts.seen).toEqual([{ message: '读取属性失败：目标路径不存在或无法访问', tone: 'error', duration: 4200 }]);
      expect(lines()).toEqual(['大小：1.5KB', '权限：-rw-rw----', `修改：${formatTime(1700000000).replace(' ', '')}`]);
    });

    it.each([
      ['the mask', () => pressAndRelease('.properties-mask', '.properties-mask')],
      ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ])('closes on %s but not on a click inside the panel', async (_, close) => {
      await mountPage();
      host.on('get_device_path_properties', {});
      await rightClick('photo.JPG');
      await chooseFromMenu('properties');
      dialog().querySelector('.properties-name').click();
      await flushPromises();
      expect(dialog()).not.toBeNull();
      close();
      await flushPromises();
      expect(dialog()).toBeNull();
    });
  });

  describe('a folder opened from the list', () => {
    // Twins that differ only by a trailing blank, as a device may hold them.
    const SPACED = `${ROOT}/report `;
    const PLAIN = `${ROOT}/report`;
    const TWINS = {
      [ROOT]: [entry('report ', { isDirectory: true }), entry('report', { isDirectory: true })],
      [SPACED]: [entry('inner', { folder: SPACED, isDirectory: true }), entry('mine.txt', { folder: SPACED })],
      [`${SPACED}/inner`]: [entry('deep.txt', { folder: `${SPACED}/inner` })],
      [PLAIN]: [entry('theirs.txt', { folder: PLAIN })],
    };
    beforeEach(() => {
      host.on('list_device_files', ({ path }) => {
        const folder = path === '/sdcard' ? ROOT : path;
        return TWINS[folder] ? { path: folder, entries: TWINS[folder] } : fail('目标路径不是文件夹或无法访问')();
      });
    });
    const at = (path) => wrapper.find(`.entry[data-path="${path}"]`);

    it.each([
      ['a double click', async () => {
        await at(SPACED).trigger('dblclick');
      }],
      ['"进入文件夹"', async () => {
        await at(SPACED).trigger('contextmenu', { clientX: 40, clientY: 60 });
        await chooseFromMenu('enter');
      }],
    ])('by %s is listed by its own path, byte for byte, and stays that folder', async (_, open) => {
      await mountPage();
      await open();
      await flushPromises();
      expect(listedPaths()).toEqual(['/sdcard', SPACED]);
      expect(pathBox().element.value).toBe(SPACED);
      expect(names()).toEqual(['inner', 'mine.txt']);

      // Refreshing, a reload after a delete and going up all keep the blank.
      await button('refresh-dir-btn').trigger('click');
      await flushPromises();
      host.on('delete_device_path', '已删除');
      await at(`${SPACED}/mine.txt`).trigger('contextmenu', { clientX: 40, clientY: 60 });
      await chooseFromMenu('delete');
      document.querySelector('.confirm-ok').click();
      await flushPromises();
      expect(host.callsOf('delete_device_path')[0].args.remotePath).toBe(`${SPACED}/mine.txt`);
      await at(`${SPACED}/inner`).trigger('dblclick');
      await flushPromises();
      await button('parent-dir-btn').trigger('click');
      await flushPromises();
      expect(listedPaths()).toEqual(['/sdcard', SPACED, SPACED, SPACED, `${SPACED}/inner`, SPACED]);
      expect(names()).toEqual(['inner', 'mine.txt']);
      await button('parent-dir-btn').trigger('click');
      await flushPromises();
      expect(listedPaths().at(-1)).toBe(ROOT);
    });

    it('text typed into the path box is tidied, and the folder it lists is then kept as listed', async () => {
      await mountPage();
      await pathBox().setValue(`  ${SPACED} `);
      await pathBox().trigger('keydown', { key: 'Enter' });
      await flushPromises();
      expect(listedPaths().at(-1)).toBe(PLAIN);
      expect(names()).toEqual(['theirs.txt']);

      // A typed path that fails stays typed: its refresh and "返回上级" tidy it too.
      await pathBox().setValue(`${SPACED}/gone/ `);
      await button('refresh-dir-btn').trigger('click');
      await flushPromises();
      expect(listedPaths().at(-1)).toBe(`${SPACED}/gone`);
      expect(pathBox().element.value).toBe(`${SPACED}/gone/ `);
      await button('parent-dir-btn').trigger('click');
      await flushPromises();
      expect(listedPaths().at(-1)).toBe(SPACED);
      expect(pathBox().element.value).toBe(SPACED);
      // Enter on the listed path, untouched, sends it as it stands.
      await pathBox().trigger('keydown', { key: 'Enter' });
      await flushPromises();
      expect(listedPaths().at(-1)).toBe(SPACED);
    });
  });

  describe('the dialogs and the keyboard', () => {
    // A control of the window behind the mask, where Tab must never land.
    let titleButton;
    beforeEach(() => {
      titleButton = document.createElement('button');
      titleButton.textContent = '最小化';
      document.body.prepend(titleButton);
    });
    const content = () => wrapper.find('.file-panel > .content').element;
    const focused = () => document.activeElement;
    function press(key, shiftKey = false) {
      const event = new KeyboardEvent('keydown', { key, code: key, shiftKey, bubbles: true, cancelable: true });
      (document.activeElement ?? document.body).dispatchEvent(event);
      return event;
    }
    async function openProperties(name = 'photo.JPG') {
      host.on('get_device_path_properties', {});
      await rightClick(name);
      await chooseFromMenu('properties');
    }

    it('the properties dialog takes the focus and keeps Tab and Shift+Tab inside', async () => {
      await mountPage();
      await openProperties();
      const close = dialog().querySelector('.properties-close');
      expect(focused()).toBe(close);
      for (const shift of [false, false, true, true]) {
        // The browser's own move (to the title bar behind the mask) is held back.
        expect(press('Tab', shift).defaultPrevented).toBe(true);
        expect(dialog().contains(focused())).toBe(true);
      }
      titleButton.focus();
      press('Tab');
      expect(focused()).toBe(close);
    });

    it.each([
      ['Escape', () => press('Escape')],
      ['the close button', () => dialog().querySelector('.properties-close').click()],
      ['the mask', () => pressAndRelease('.properties-mask', '.properties-mask')],
    ])('closing the properties by %s gives the keys back to the entries', async (_, close) => {
      await mountPage();
      await openProperties();
      close();
      await flushPromises();
      expect(dialog()).toBeNull();
      expect(focused()).toBe(content());
      // Closed, the dialog leaves the Tab key alone.
      expect(press('Tab').defaultPrevented).toBe(false);
    });

    it.each([
      ['取消', () => document.querySelector('.confirm-cancel').click()],
      ['Escape', () => press('Escape')],
    ])('the delete question answered by %s gives the keys back to the entries', async (_, answer) => {
      await mountPage();
      await rightClick('photo.JPG');
      await chooseFromMenu('delete');
      expect(focused().textContent).toBe('取消');
      answer();
      await flushPromises();
      expect(document.querySelector('.confirm-dialog')).toBeNull();
      expect(focused()).toBe(content());
    });

    it('a view button hands the keys to the entries', async () => {
      await mountPage();
      for (const view of wrapper.findAll('.view-btn')) {
        view.element.focus();
        await view.trigger('click');
        await flushPromises();
        expect(focused()).toBe(content());
      }
    });

    it('Enter in the path box hands the keys to the entries once the folder is listed, not when it fails', async () => {
      await mountPage();
      const answer = deferred();
      host.on('list_device_files', () => answer.promise);
      pathBox().element.focus();
      await pathBox().setValue('/sdcard/Download');
      await pathBox().trigger('keydown', { key: 'Enter' });
      // While the listing runs the box keeps the keys.
      expect(focused()).toBe(pathBox().element);
      answer.resolve(listingFor('/sdcard/Download'));
      await flushPromises();
      expect(names()).toEqual(['setup.apk']);
      expect(focused()).toBe(content());

      host.on('list_device_files', fail('目标路径不是文件夹或无法访问'));
      pathBox().element.focus();
      await pathBox().setValue('/nowhere');
      await pathBox().trigger('keydown', { key: 'Enter' });
      await flushPromises();
      expect(focused()).toBe(pathBox().element);
    });
  });

  it.each(['grid', 'compact', 'list'])('in the %s view names keep every space they have', async (mode) => {
    const spaced = [' leading space.txt', 'two  spaces.txt', 'trailing  '];
    host.on('list_device_files', () => ({ path: ROOT, entries: spaced.map((name) => entry(name)) }));
    await mountPage();
    await wrapper.find(`.view-btn[data-view="${mode}"]`).trigger('click');
    const drawn = wrapper.findAll('.entry .entry-name').map((n) => n.element);
    expect(drawn.map((n) => n.textContent)).toEqual(spaced);
    // The tooltip carries the true name, on the card or on the list's name.
    expect(drawn.map((n) => n.closest('[title]').getAttribute('title'))).toEqual(spaced);
    // Drawn without the collapsing of blanks that "normal" and "nowrap" do.
    for (const n of drawn) expect(['pre', 'pre-wrap', 'break-spaces']).toContain(getComputedStyle(n).whiteSpace);
  });

  it.each(['grid', 'compact'])('in the %s view a name with line breaks stays on the card\'s one line', async (mode) => {
    const names = ['two\nlines.txt', 'a\u2028b', 'plain.txt'];
    host.on('list_device_files', () => ({ path: ROOT, entries: names.map((name) => entry(name)) }));
    await mountPage();
    await wrapper.find(`.view-btn[data-view="${mode}"]`).trigger('click');
    const drawn = wrapper.findAll('.entry .entry-name').map((n) => n.element);
    expect(drawn.map((n) => n.textContent)).toEqual(['two↵lines.txt', 'a↵b', 'plain.txt']);
    expect(drawn.map((n) => n.closest('[title]').getAttribute('title'))).toEqual(names);
    // The properties keep the true name.
    await rightClick('two↵lines.txt');
    await chooseFromMenu('properties');
    expect(dialog().querySelector('.properties-name').textContent).toBe('two\nlines.txt');
  });

  describe('device changes', () => {
    it('a snapshot without devices clears the page and closes its menu and dialog', async () => {
      await mountPage();
      host.on('get_device_path_properties', {});
      await rightClick('photo.JPG');
      await chooseFromMenu('properties');
      await rightClick('Download');
      host.emit('dashboard-updated', placeholderSnapshot());
      await flushPromises();
      expect(names()).toEqual([]);
      expect(menu()).toBeNull();
      expect(dialog()).toBeNull();
      expect(pathBox().element.value).toBe('/sdcard');
    });

    it('another device starts again in /sdcard', async () => {
      await mountPage();
      await wrapper.findAll('.quick-item')[0].trigger('click');
      await flushPromises();
      await card('sdcard').trigger('click');
      host.emit('dashboard-updated', readySnapshot({ serial: 'XIAOMI02' }));
      await flushPromises();
      const last = host.callsOf('list_device_files').at(-1).args;
      expect(last).toEqual({ serial: 'XIAOMI02', path: '/sdcard' });
      expect(pathBox().element.value).toBe(ROOT);
      expect(wrapper.find('.entry.is-selected').exists()).toBe(false);
    });
  });
});
