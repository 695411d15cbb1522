// The question a page waits on: one at a time, and never left unanswered;
// the masks of the dialogs.

import { describe, expect, it } from 'vitest';
import { defineComponent, h, ref } from 'vue';
import { flushPromises, mount } from '@vue/test-utils';
import ConfirmDialog from '../src/components/ConfirmDialog.vue';
import PropertiesDialog from '../src/components/files/PropertiesDialog.vue';
import { useConfirmation } from '../src/lib/dialogs.js';
import { failureText, runWhileBusy } from '../src/lib/failure.js';

function withConfirmation() {
  let confirmation;
  const wrapper = mount(defineComponent({
    setup() {
      confirmation = useConfirmation();
      return () => h('div');
    },
  }));
  return { wrapper, confirmation };
}

describe('useConfirmation', () => {
  it('shows the question until it is answered, and resolves with the answer', async () => {
    const { confirmation } = withConfirmation();
    expect(confirmation.isOpen()).toBe(false);
    const asked = confirmation.ask({ title: '确认卸载', message: '确认卸载 2 个应用吗？', items: ['a', 'b'] });
    expect(confirmation.pending.value).toEqual({ title: '确认卸载', message: '确认卸载 2 个应用吗？', items: ['a', 'b'] });
    confirmation.answer(true);
    await expect(asked).resolves.toBe(true);
    expect(confirmation.pending.value).toBeNull();
  });

  it.each([
    ['cancel()', (c) => c.cancel()],
    ['a second question', (c) => c.ask('again')],
    ['the page being removed', (_, w) => w.unmount()],
  ])('a question ended by %s answers false', async (_, end) => {
    const { wrapper, confirmation } = withConfirmation();
    const asked = confirmation.ask('确认删除 a.txt 吗？此操作不可撤销。');
    expect(confirmation.pending.value).toEqual({ message: '确认删除 a.txt 吗？此操作不可撤销。' });
    end(confirmation, wrapper);
    await expect(asked).resolves.toBe(false);
  });
});

describe('failureText', () => {
  it.each([
    ['a text', '目标路径不存在', '导出失败：目标路径不存在'],
    ['an Error', new Error('adb 未就绪'), '导出失败：adb 未就绪'],
    ['an object', { code: 2 }, '导出失败：{"code":2}'],
  ])('writes %s after the prefix and a full-width colon', (_, err, text) => {
    expect(failureText('导出失败', err)).toBe(text);
  });
});

describe('runWhileBusy', () => {
  it('holds busy while the call runs, clears the old error first and shows a failure with its prefix', async () => {
    const busy = ref(false);
    const shown = [];
    let finish;
    const running = runWhileBusy(busy, (text) => shown.push(text), '启动投屏失败', () =>
      new Promise((resolve, reject) => {
        finish = reject;
      }),
    );
    expect(busy.value).toBe(true);
    expect(shown).toEqual(['']);
    finish(new Error('adb 未就绪'));
    await running;
    expect(busy.value).toBe(false);
    expect(shown).toEqual(['', '启动投屏失败：adb 未就绪']);

    await runWhileBusy(busy, (text) => shown.push(text), '启动投屏失败', async () => {});
    expect(busy.value).toBe(false);
    expect(shown).toEqual(['', '启动投屏失败：adb 未就绪', '']);
  });
});

describe('the mask of a dialog', () => {
  const press = (el, type, button = 0) => el.dispatchEvent(new MouseEvent(type, { bubbles: true, button }));

  // Each dialog, its mask, the text a drag may start on, and the event it closes with.
  const DIALOGS = [
    ['the confirmation', ConfirmDialog, { title: '确认删除', message: '确认删除 a   b.txt 吗？' }, '.confirm-backdrop', '.confirm-message', 'cancel'],
    ['the properties', PropertiesDialog, { entry: { name: 'a   b.txt', size: 3 } }, '.properties-mask', '.properties-name', 'close'],
  ];

  it.each(DIALOGS)('%s closes only on a press and release both on the mask', async (_, component, props, mask, text, closing) => {
    const wrapper = mount(component, { props, attachTo: document.body });
    await flushPromises();
    try {
      const maskEl = document.querySelector(mask);
      const textEl = document.querySelector(text);
      const closed = () => (wrapper.emitted(closing) ?? []).length;
      // A drag that selects the text and ends over the mask.
      press(textEl, 'mousedown');
      press(maskEl, 'mouseup');
      // A press on the mask that ends on the text.
      press(maskEl, 'mousedown');
      press(textEl, 'mouseup');
      // The other buttons.
      press(maskEl, 'mousedown', 2);
      press(maskEl, 'mouseup', 2);
      expect(closed()).toBe(0);
      press(maskEl, 'mousedown');
      press(maskEl, 'mouseup');
      expect(closed()).toBe(1);
    } finally {
      wrapper.unmount();
    }
  });

  it.each(DIALOGS)('%s draws the name with all its blanks', async (_, component, props, mask, text) => {
    const wrapper = mount(component, { props, attachTo: document.body });
    try {
      expect(getComputedStyle(document.querySelector(text)).whiteSpace).toBe('pre-wrap');
    } finally {
      wrapper.unmount();
    }
  });
});
