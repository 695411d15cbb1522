// Long lists in the pages: only the rows in view are drawn, while counts,
// selection, the menu and the scroll height still cover the whole list.
// jsdom lays nothing out, so the viewport counts as the window's size
// (1024 × 768 here) and scrolling is a scrollTop plus a scroll event.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import FilesPage from '../src/pages/FilesPage.vue';
import AppManagePage from '../src/pages/AppManagePage.vue';
import { captureToasts } from './capture-toasts.js';
import { deferred, installMockBridge } from './mock-bridge.js';
import { readySnapshot } from './fixtures.js';

const FOLDER = '/sdcard/Big';
const COUNT = 3000;
const bigListing = () => ({
  path: FOLDER,
  entries: Array.from({ length: COUNT }, (_, i) => ({
    name: `文件 ${String(i).padStart(5, '0')}.txt`,
    fullPath: `${FOLDER}/文件 ${String(i).padStart(5, '0')}.txt`,
    entryType: 'file',
    isDirectory: false,
    size: 17,
    modified: 1700000000 + i,
    permissions: '-rw-rw----',
    extension: 'txt',
  })),
});
const nameOf = (i) => `文件 ${String(i).padStart(5, '0')}.txt`;
const px = (text) => Number.parseFloat(text || '0');

// jsdom has no ResizeObserver: this one reports the sizes a test gives it,
// as the browser does once it has laid an element out.
function fakeResizeObservers() {
  const observers = new Set();
  const saved = globalThis.ResizeObserver;
  globalThis.ResizeObserver = class {
    constructor(callback) {
      this.callback = callback;
      this.targets = new Set();
      observers.add(this);
    }
    observe(el) {
      this.targets.add(el);
    }
    unobserve(el) {
      this.targets.delete(el);
    }
    disconnect() {
      this.targets.clear();
      observers.delete(this);
    }
  };
  return {
    // Reports `el` laid out `height` pixels high (and every watched element, without one).
    resize(el, height) {
      for (const o of [...observers]) {
        for (const target of o.targets) {
          if (el && target !== el) continue;
          o.callback([{ target, borderBoxSize: [{ blockSize: height, inlineSize: 0 }] }], o);
        }
      }
    },
    restore() {
      globalThis.ResizeObserver = saved;
    },
  };
}

// Thousands of entries take a busy machine a while to mount, well past the usual 20 s.
describe('a folder of 3,000 entries', { timeout: 90000 }, () => {
  let host;
  let toasts;
  let wrapper;

  beforeEach(() => {
    host = installMockBridge();
    toasts = captureToasts();
    host.on('get_cached_dashboard', readySnapshot());
    host.on('list_device_files', () => bigListing());
  });
  afterEach(() => {
    wrapper?.unmount();
    wrapper = null;
    toasts.stop();
    host.uninstall();
    document.body.innerHTML = '';
  });

  async function mountPage() {
    wrapper = mount(FilesPage, { attachTo: document.body });
    await flushPromises();
  }
  const content = () => wrapper.find('.content').element;
  const drawn = () => wrapper.findAll('.entry .entry-name').map((n) => n.text());
  async function scrollTo(top) {
    content().scrollTop = top;
    content().dispatchEvent(new Event('scroll'));
    await flushPromises();
  }

  // Grid: 8 cards of 108 px in 1024 px less the margins, rows 118 px + 10 px apart.
  // Compact: 10 cards of 90 px, rows 102 px + 9 px. List: rows of 38 px + a 1 px rule.
  it.each([
    ['grid', '.entry-grid', 8, 128],
    ['compact', '.entry-grid', 10, 111],
    ['list', '.list-body', 1, 39],
  ])('the %s view draws the rows in view and keeps the height of all of them', async (mode, body, perRow, pitch) => {
    await mountPage();
    await wrapper.find(`.view-btn[data-view="${mode}"]`).trigger('click');
    await flushPromises();
    const rows = Math.ceil(COUNT / perRow);
    const box = () => wrapper.find(body).element.style;
    expect(wrapper.find('.file-footer').text()).toBe('3000 个项目');

    let names = drawn();
    expect(names.length).toBeGreaterThan(0);
    expect(names.length).toBeLessThan(300);
    expect(names.slice(0, 3)).toEqual([nameOf(0), nameOf(1), nameOf(2)]);
    expect(px(box().paddingTop)).toBe(0);
    expect(px(box().paddingBottom)).toBe((rows - names.length / perRow) * pitch);
    if (perRow > 1) expect(box().gridTemplateColumns).toBe(`repeat(${perRow}, ${mode === 'grid' ? 108 : 90}px)`);

    await scrollTo(200 * pitch);
    names = drawn();
    const first = (px(box().paddingTop) / pitch) * perRow;
    expect(Number.isInteger(first)).toBe(true);
    expect(first).toBeGreaterThan(0);
    expect(names[0]).toBe(nameOf(first));
    expect(names).toContain(nameOf(200 * perRow));
    const after = COUNT - first - names.length;
    expect(px(box().paddingBottom)).toBe(Math.ceil(after / perRow) * pitch);
    expect(wrapper.find('.file-footer').text()).toBe('3000 个项目');
  });

  it('in a narrow window the grid and the compact grid hold as many cards a row, each at its own height', async () => {
    // 400 px: three cards a row in both (3 × 108 + 20 and 3 × 90 + 18 fit in 372 px).
    const width = window.innerWidth;
    Object.defineProperty(window, 'innerWidth', { value: 400, configurable: true });
    try {
      await mountPage();
      await scrollTo(14 + 600 * 128);
      const firstCard = () => Number(drawn()[0].slice(3, 8));
      const grid = wrapper.find('.entry-grid').element.style;
      expect(grid.gridTemplateColumns).toBe('repeat(3, 108px)');
      expect(firstCard()).toBe((px(grid.paddingTop) / 128) * 3);
      expect(drawn()).toContain(nameOf(1800));

      await wrapper.find('.view-btn[data-view="compact"]').trigger('click');
      await scrollTo(14 + 700 * 111);
      const compact = wrapper.find('.entry-grid').element.style;
      expect(compact.gridTemplateColumns).toBe('repeat(3, 90px)');
      expect(firstCard()).toBe((px(compact.paddingTop) / 111) * 3);
      expect(drawn()).toContain(nameOf(2100));
    } finally {
      Object.defineProperty(window, 'innerWidth', { value: width, configurable: true });
    }
  });

  it('an entry far down is selected, and its menu opens at the pointer with that entry', async () => {
    await mountPage();
    await scrollTo(300 * 128);
    const target = wrapper.findAll('.entry').find((e) => e.attributes('data-path') === `${FOLDER}/${nameOf(2403)}`);
    await target.trigger('click');
    expect(wrapper.findAll('.entry.is-selected').map((e) => e.attributes('data-path'))).toEqual([`${FOLDER}/${nameOf(2403)}`]);
    expect(wrapper.find('.download-btn').attributes('disabled')).toBeUndefined();
    await target.trigger('contextmenu', { clientX: 900, clientY: 700 });
    const menu = document.querySelector('.files-context-menu');
    expect([menu.style.left, menu.style.top]).toEqual(['900px', '700px']);
    host.on('get_device_path_properties', () => ({ size: 17 }));
    menu.querySelector('[data-key="properties"]').click();
    await flushPromises();
    expect(host.callsOf('get_device_path_properties')[0].args.path).toBe(`${FOLDER}/${nameOf(2403)}`);
    // Scrolled away and back, the entry is drawn again as selected.
    await scrollTo(0);
    expect(wrapper.find('.entry.is-selected').exists()).toBe(false);
    await scrollTo(300 * 128);
    expect(wrapper.find('.entry.is-selected').attributes('data-path')).toBe(`${FOLDER}/${nameOf(2403)}`);
  });

  it('while a listing runs the note follows all the entries, not only those drawn', async () => {
    await mountPage();
    const answer = deferred();
    host.on('list_device_files', () => answer.promise);
    await wrapper.find('.refresh-dir-btn').trigger('click');
    await flushPromises();
    const grid = wrapper.find('.entry-grid');
    const note = grid.find('.content-note');
    expect(note.text()).toBe('正在读取目录...');
    const cards = grid.findAll('.entry').length;
    expect(px(grid.element.style.paddingBottom)).toBe(0);
    expect(px(note.element.style.marginTop)).toBe((COUNT / 8 - cards / 8) * 128);
    answer.resolve({ path: '/empty', entries: [] });
    await flushPromises();
    expect(wrapper.find('.content-note').text()).toBe('当前目录为空');
    expect(px(wrapper.find('.entry-grid').element.style.paddingBottom)).toBe(0);
  });

  describe('keeps its place by entry', () => {
    let observers;
    const width = window.innerWidth;
    beforeEach(() => (observers = fakeResizeObservers()));
    afterEach(() => {
      observers.restore();
      Object.defineProperty(window, 'innerWidth', { value: width, configurable: true });
    });
    // A browser sends a scroll event when the page sets the offset; jsdom does not.
    const scrolled = async () => {
      content().dispatchEvent(new Event('scroll'));
      await flushPromises();
    };
    const view = async (mode) => {
      await wrapper.find(`.view-btn[data-view="${mode}"]`).trigger('click');
      await flushPromises();
      await scrolled();
    };
    const windowWidth = async (value) => {
      Object.defineProperty(window, 'innerWidth', { value, configurable: true });
      observers.resize(null, 0);
      await flushPromises();
      await scrolled();
    };

    // The list's rows are 39 px under a 35 px header that stays on top; the
    // grid's 128 px (8 a row at 1024 px, 3 at 400 px) and the compact grid's
    // 111 px (10 a row, 3 at 400 px), 14 px below the top of the content.
    it('switching among the views and narrowing the window keep the entry at the top in view', async () => {
      await mountPage();
      await view('list');
      await scrollTo(1621 * 39);
      const steps = [
        // [what changes, the scroll offset wanted, the entry at the top]
        [() => view('grid'), 14 + 202 * 128, 1621],
        // Back without scrolling: the very entry, not the first of its grid row.
        [() => view('list'), 1621 * 39, 1621],
        [() => view('compact'), 14 + 162 * 111, 1621],
        [() => windowWidth(400), 14 + 540 * 111, 1621],
        [() => view('grid'), 14 + 540 * 128, 1621],
        [() => windowWidth(1024), 14 + 202 * 128, 1621],
      ];
      for (const [change, scrollTop, entry] of steps) {
        await change();
        expect(content().scrollTop).toBe(scrollTop);
        expect(drawn()).toContain(nameOf(entry));
      }
      // After a scroll of the user's the place is read anew: the first entry of the top grid row.
      await scrollTo(14 + 100 * 128 + 60);
      await view('list');
      expect(content().scrollTop).toBe(800 * 39);
      expect(drawn()).toContain(nameOf(800));
    });

    // A resize is told to the page while the browser draws a frame, after
    // that frame's scroll events: the scroll event of the kept place comes
    // one frame later, and the frame in between must already show its rows.
    it.each([
      // [view, row pitch, column width, gap, cards a row at 1024 px]
      ['grid', 128, 108, 10, 8],
      ['compact', 111, 90, 9, 10],
    ])('in the %s view a window of another width draws the kept place before its scroll event', async (mode, pitch, track, gap, perRowAt1024) => {
      await mountPage();
      await view(mode);
      await scrollTo(14 + 150 * pitch);
      // The entry at the top, kept through every width without a scroll of the user's.
      const top = 150 * perRowAt1024;
      for (const value of [400, 1600, 1024]) {
        Object.defineProperty(window, 'innerWidth', { value, configurable: true });
        observers.resize(null, 0);
        await flushPromises();
        // No scroll event yet: the rows drawn are those of the new offset.
        const perRow = Math.floor((value - 28 + gap) / (track + gap));
        expect(content().scrollTop).toBe(14 + Math.floor(top / perRow) * pitch);
        expect(drawn()).toContain(nameOf(top));
        const first = (px(wrapper.find('.entry-grid').element.style.paddingTop) / pitch) * perRow;
        expect(first).toBeLessThanOrEqual(top);
        expect(top - first).toBeLessThan(10 * perRow);
        // And the scroll event that follows changes nothing.
        const before = drawn();
        await scrolled();
        expect(drawn()).toEqual(before);
      }
    });

    it('list rows drawn taller than 38 px are placed by their own height, and the place is kept', async () => {
      await mountPage();
      await view('list');
      await scrollTo(300 * 39);
      const row = () => wrapper.find('.list-body > .entry').element;
      // A larger font: the header 41 px, every row 52.5 px.
      observers.resize(wrapper.find('.list-head').element, 41);
      observers.resize(row(), 52.5);
      await flushPromises();
      await scrolled();
      expect(content().scrollTop).toBe(Math.round(41 + 300 * 52.5 - 41));
      expect(drawn()).toContain(nameOf(300));

      await scrollTo(2000 * 52.5);
      const body = wrapper.find('.list-body').element.style;
      const first = px(body.paddingTop) / 52.5;
      expect(Number.isInteger(first)).toBe(true);
      expect(drawn()[0]).toBe(nameOf(first));
      expect(drawn()).toContain(nameOf(2000));
      expect(px(body.paddingBottom)).toBe((COUNT - first - drawn().length) * 52.5);
      // The grid's rows keep the fixed height of the style sheet.
      await view('grid');
      expect(content().scrollTop).toBe(14 + 250 * 128);
      expect(px(wrapper.find('.entry-grid').element.style.paddingTop) % 128).toBe(0);
    });
  });
});

describe('an app table of 309 packages', { timeout: 90000 }, () => {
  let host;
  let toasts;
  let wrapper;
  const APPS = Array.from({ length: 309 }, (_, i) => ({
    packageName: `com.generated.app${String(i).padStart(4, '0')}`,
    name: `Generated App ${i}`,
    version: `1.${i}`,
    appType: i % 3 === 0 ? 'system' : 'user',
  }));
  const USERS = APPS.filter((a) => a.appType === 'user').length;

  beforeEach(() => {
    host = installMockBridge();
    toasts = captureToasts();
    host.on('get_cached_dashboard', readySnapshot());
    host.on('list_device_apps', APPS);
    host.on('get_app_list_cache_status', { hasUserCache: true, hasSystemCache: true, userCount: USERS, systemCount: 309 - USERS });
    host.on('get_app_list_progress', ({ serial }) => ({ serial, loading: false, userTotal: 0, userDone: 0, systemTotal: 0, systemDone: 0 }));
  });
  afterEach(() => {
    vi.useRealTimers();
    wrapper?.unmount();
    wrapper = null;
    toasts.stop();
    host.uninstall();
    document.body.innerHTML = '';
  });

  const rows = () => wrapper.findAll('.app-row');
  const footer = () => wrapper.find('.panel-footer').text();

  it('draws the rows in view first, then the rest, in order; the header box covers every shown row', async () => {
    wrapper = mount(AppManagePage, { attachTo: document.body });
    await flushPromises();
    expect(footer()).toBe(`共 ${USERS} 个应用，已选 0 个`);
    const first = rows().length;
    expect(first).toBeGreaterThan(0);
    expect(first).toBeLessThan(USERS);
    const table = wrapper.find('.body-grid').element.style;
    expect(px(table.marginBottom)).toBe((USERS - first) * 34);

    // Ticked before the other rows are drawn, it still selects all of them.
    await wrapper.find('.select-all').setValue(true);
    expect(footer()).toBe(`共 ${USERS} 个应用，已选 ${USERS} 个`);

    await vi.waitFor(() => expect(rows()).toHaveLength(USERS), { timeout: 5000, interval: 20 });
    expect(px(table.marginTop) + px(table.marginBottom)).toBe(0);
    expect(rows().map((r) => r.find('.cell-index').text())).toEqual(Array.from({ length: USERS }, (_, i) => String(i + 1)));
    const names = rows().map((r) => r.find('.app-name').text());
    expect(names.slice(0, 3)).toEqual(['Generated App 1', 'Generated App 2', 'Generated App 4']);
    expect(rows().every((r) => r.classes('is-selected'))).toBe(true);
    expect(wrapper.find('.select-all').element.checked).toBe(true);

    // A search narrows the table again from its first rows.
    await wrapper.find('.search-input').setValue('app 30');
    const found = [301, 302, 304, 305, 307, 308].map((i) => `Generated App ${i}`);
    expect(rows().map((r) => r.find('.app-name').text())).toEqual(found);
    expect(footer()).toBe(`共 6 个应用，已选 ${USERS} 个`);
  });

  it('select-all shows at once in the rows in view; the others follow a step a frame, a change meanwhile kept', async () => {
    vi.useFakeTimers({
      toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame', 'cancelAnimationFrame'],
    });
    const frames = async (n) => {
      for (let i = 0; i < n; i += 1) {
        vi.advanceTimersByTime(20);
        await flushPromises();
      }
    };
    try {
      wrapper = mount(AppManagePage, { attachTo: document.body });
      await flushPromises();
      await wrapper.find('.kind-system').setValue(true);
      await frames(100);
      expect(rows()).toHaveLength(309);
      const marked = () => rows().map((r) => r.classes('is-selected') && r.find('.row-check').element.checked);
      const row = (i) => rows()[i];

      await wrapper.find('.select-all').setValue(true);
      // The header box and the footer count every row at once, and so do the rows in view.
      expect(footer()).toBe('共 309 个应用，已选 309 个');
      expect(wrapper.find('.select-all').element.checked).toBe(true);
      expect(marked().slice(0, 20).every(Boolean)).toBe(true);
      expect(marked().at(-1)).toBe(false);

      // A row clicked before the others have caught up stays as it was clicked.
      await row(0).trigger('click');
      expect(marked()[0]).toBe(false);
      expect(footer()).toBe('共 309 个应用，已选 308 个');
      await frames(3);
      expect(marked().filter(Boolean).length).toBeGreaterThan(20);
      expect(marked().filter(Boolean).length).toBeLessThan(308);
      await frames(20);
      expect(marked()).toEqual(Array.from({ length: 309 }, (_, i) => i !== 0));

      // Clearing it: the same way back.
      await wrapper.find('.select-all').setValue(true);
      await frames(20);
      expect(marked().every(Boolean)).toBe(true);
      await wrapper.find('.select-all').setValue(false);
      expect(footer()).toBe('共 309 个应用，已选 0 个');
      expect(marked().slice(0, 20).some(Boolean)).toBe(false);
      expect(marked().at(-1)).toBe(true);
      await frames(20);
      expect(marked().some(Boolean)).toBe(false);

      // Scrolled down, the rows come into view with the selection they have now.
      await wrapper.find('.select-all').setValue(true);
      const body = wrapper.find('.body-scroll').element;
      body.scrollTop = 300 * 34;
      body.dispatchEvent(new Event('scroll'));
      await flushPromises();
      expect(marked().at(-1)).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it('while a load grows the list only the rows in view are drawn; the whole list follows once it is over', async () => {
    const loadingProgress = { serial: 'PIXEL001', loading: true, userTotal: USERS, userDone: 0, systemTotal: 0, systemDone: 0 };
    host.on('get_app_list_progress', loadingProgress);
    host.on('list_device_apps', []);
    host.on('get_app_list_cache_status', { hasUserCache: false, hasSystemCache: false, userCount: 0, systemCount: 0 });
    // Frames and timers (the loading marks' too) run when the test says: each
    // growth is given far more than the route's fade, in which the old table
    // drew rows beyond the window.
    vi.useFakeTimers({
      toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame', 'cancelAnimationFrame'],
    });
    wrapper = mount(AppManagePage, { attachTo: document.body });
    await flushPromises();
    const frames = async (n) => {
      for (let i = 0; i < n; i += 1) {
        vi.advanceTimersByTime(500);
        await flushPromises();
      }
    };
    try {
      const inView = [];
      for (const n of [60, 150, 240, 309]) {
        host.emit('app-list-progress-updated', { ...loadingProgress, userDone: Math.round((n / 309) * USERS) });
        host.emit('app-list-snapshot-updated', { serial: 'PIXEL001', loading: true, apps: APPS.slice(0, n) });
        await frames(6);
        inView.push(rows().length);
      }
      const users = (n) => APPS.slice(0, n).filter((a) => a.appType === 'user').length;
      expect(footer()).toBe(`共 ${users(309)} 个应用，已选 0 个`);
      // The window alone, the same few rows each time.
      expect(new Set(inView).size).toBe(1);
      expect(inView[0]).toBeLessThan(users(60));

      // Over: the page reads the stored lists and the statuses again.
      const over = { ...loadingProgress, loading: false, userDone: USERS };
      host.on('list_device_apps', APPS);
      host.on('get_app_list_progress', over);
      host.on('get_app_list_cache_status', { hasUserCache: true, hasSystemCache: true, userCount: USERS, systemCount: 309 - USERS });
      host.emit('app-list-progress-updated', over);
      host.emit('app-list-snapshot-updated', { serial: 'PIXEL001', loading: false, apps: APPS });
      await frames(20);
      expect(rows()).toHaveLength(USERS);
    } finally {
      vi.useRealTimers();
    }
  });
});
