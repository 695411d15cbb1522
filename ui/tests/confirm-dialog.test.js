// The in-page confirmation keeps the focus on its own buttons while it is open.

import { afterEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import ConfirmDialog from '../src/components/ConfirmDialog.vue';

describe('ConfirmDialog', () => {
  let wrapper;
  let outside;

  async function open() {
    // A control of the window behind the mask, where Tab must never land.
    outside = document.createElement('button');
    outside.textContent = '最小化';
    document.body.appendChild(outside);
    wrapper = mount(ConfirmDialog, {
      attachTo: document.body,
      props: { title: '确认删除', message: '确认删除 a.txt 吗？此操作不可撤销。' },
    });
    await flushPromises();
  }
  afterEach(() => {
    wrapper?.unmount();
    outside?.remove();
    document.body.innerHTML = '';
  });

  const focused = () => document.activeElement?.textContent.trim();
  function press(key, shiftKey = false, code = key) {
    const event = new KeyboardEvent('keydown', { key, code, shiftKey, bubbles: true, cancelable: true });
    (document.activeElement ?? document.body).dispatchEvent(event);
    return event;
  }

  it('opens with the focus on 取消, so a stray Enter never confirms', async () => {
    await open();
    expect(focused()).toBe('取消');
  });

  it.each([
    ['Tab from 取消', '取消', false, '确定'],
    ['Tab from 确定 wraps round', '确定', false, '取消'],
    ['Shift+Tab from 取消 wraps round', '取消', true, '确定'],
    ['Shift+Tab from 确定', '确定', true, '取消'],
    // As the window's web view reports Shift+Tab: no key name, the Tab key's code.
    ['Shift+Tab as an unnamed key on the Tab key', '确定', true, '取消', 'Unidentified'],
    ['Tab with the focus outside the dialog', null, false, '取消'],
    ['Shift+Tab with the focus outside the dialog', null, true, '确定'],
  ])('%s', async (_name, from, shift, to, key = 'Tab') => {
    await open();
    if (from) wrapper.findAll('button').find((b) => b.text() === from).element.focus();
    else outside.focus();
    const event = press(key, shift, 'Tab');
    // The browser's own move (to the title bar behind the mask) is held back.
    expect(event.defaultPrevented).toBe(true);
    expect(focused()).toBe(to);
  });

  it('goes round its buttons only, however often Tab is pressed; Escape still cancels', async () => {
    await open();
    const seen = [];
    for (let i = 0; i < 5; i += 1) {
      press('Tab');
      seen.push(focused());
    }
    expect(seen).toEqual(['确定', '取消', '确定', '取消', '确定']);
    expect(wrapper.emitted('confirm')).toBeUndefined();
    press('Escape');
    expect(wrapper.emitted('cancel')).toHaveLength(1);
  });

  it('leaves the Tab key alone once it is closed', async () => {
    await open();
    wrapper.unmount();
    wrapper = null;
    outside.focus();
    expect(press('Tab').defaultPrevented).toBe(false);
  });
});
