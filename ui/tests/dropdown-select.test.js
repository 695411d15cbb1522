import { afterEach, describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import DropdownSelect from '../src/components/DropdownSelect.vue';
import { createTypeAhead } from '../src/lib/type-ahead.js';
import { ROTATIONS } from '../src/lib/mirroring.js';

const FRUIT = ['Apple', 'Avocado', 'Banana', 'Blueberry', 'Cherry'].map((label) => ({ value: label.toLowerCase(), label }));

describe('type to jump', () => {
  it('adds letters typed in quick succession, steps with one letter again, starts anew after a pause', () => {
    let clock = 0;
    const jump = createTypeAhead(() => clock, 700);
    const labels = FRUIT.map((f) => f.label);
    const typed = (char, current, after = 100) => {
      clock += after;
      return jump.next(labels, current, char);
    };
    expect(typed('b', 0, 1000)).toBe(2); // Banana
    expect(typed('b', 2)).toBe(3); // the same letter again: Blueberry
    expect(typed('b', 3)).toBe(2); // and round to Banana
    expect(typed('a', 2, 1000)).toBe(0); // a new search wraps round from the end
    expect(typed('v', 0)).toBe(1); // "av": Avocado
    expect(typed('x', 1)).toBe(-1); // "avx": nothing
    expect(typed('C', 1, 1000)).toBe(4); // letters match whatever their case
    expect(typed('9', 0, 1000)).toBe(-1);
    clock += 1000;
    expect(jump.next(ROTATIONS.map((r) => r.label), 0, '1')).toBe(2); // 180°
  });
});

describe('DropdownSelect', () => {
  let wrapper;
  afterEach(() => {
    wrapper?.unmount();
    wrapper = null;
    document.body.innerHTML = '';
  });

  function mountSelect(options = FRUIT, modelValue = options[0].value) {
    wrapper = mount(DropdownSelect, {
      props: {
        options,
        modelValue,
        'onUpdate:modelValue': (value) => wrapper.setProps({ modelValue: value }),
      },
      attachTo: document.body,
    });
    return wrapper;
  }

  const button = () => wrapper.find('[role="combobox"]');
  const list = () => wrapper.find('[role="listbox"]');
  const current = () => wrapper.find('.dropdown-option.is-current').text();
  const key = (name) => button().trigger('keydown', { key: name });
  const chosen = () => (wrapper.emitted('update:modelValue') ?? []).map(([value]) => value);

  it('opens from the keys on the chosen entry, moves with the arrows and the page keys, Enter chooses', async () => {
    mountSelect(FRUIT, 'banana');
    expect(button().text()).toBe('Banana');
    expect(button().attributes('aria-expanded')).toBe('false');
    await key('ArrowDown');
    expect(list().exists()).toBe(true);
    expect(button().attributes('aria-expanded')).toBe('true');
    expect(current()).toBe('Banana');
    expect(wrapper.find('.is-selected').attributes('aria-selected')).toBe('true');
    const moves = [
      ['ArrowDown', 'Blueberry'],
      ['ArrowDown', 'Cherry'],
      ['ArrowDown', 'Cherry'], // the last stays the last
      ['Home', 'Apple'],
      ['ArrowUp', 'Apple'],
      ['End', 'Cherry'],
      ['PageUp', 'Apple'],
      ['PageDown', 'Cherry'],
      ['ArrowUp', 'Blueberry'],
    ];
    for (const [name, expected] of moves) {
      await key(name);
      expect([name, current()]).toEqual([name, expected]);
      const active = button().attributes('aria-activedescendant');
      expect(document.getElementById(active).textContent.trim()).toBe(expected);
    }
    await key('Enter');
    expect(list().exists()).toBe(false);
    expect(chosen()).toEqual(['blueberry']);
    expect(button().text()).toBe('Blueberry');
    expect(document.activeElement).toBe(button().element);
  });

  it.each([
    ['Home', 'Apple'],
    ['End', 'Cherry'],
    [' ', 'Banana'],
    ['Enter', 'Banana'],
    ['ArrowUp', 'Banana'],
  ])('closed, %j opens it on %s', async (name, expected) => {
    mountSelect(FRUIT, 'banana');
    await key(name);
    expect(current()).toBe(expected);
    expect(chosen()).toEqual([]);
  });

  it('Esc closes without a change and goes no further than the list; Tab closes it too', async () => {
    mountSelect();
    const seenByWindow = [];
    const onKey = (event) => seenByWindow.push(event.key);
    window.addEventListener('keydown', onKey);
    try {
      await key('End');
      await key('Escape');
      expect(list().exists()).toBe(false);
      expect(seenByWindow).toEqual(['End']);
      await key('Escape'); // closed: the page's own Escape gets it
      expect(seenByWindow).toEqual(['End', 'Escape']);
      await key('ArrowDown');
      await key('ArrowDown');
      await key('Tab');
      expect(list().exists()).toBe(false);
      expect(chosen()).toEqual([]);
      expect(button().text()).toBe('Apple');
    } finally {
      window.removeEventListener('keydown', onKey);
    }
  });

  it('typing jumps to the entry, opening the list when closed', async () => {
    mountSelect(ROTATIONS, '0');
    await key('2');
    expect(current()).toBe('270°');
    await key('Enter');
    expect(chosen()).toEqual(['270']);
    // A choice starts the typing afresh, however soon the next key comes.
    await key('9');
    await key('Enter');
    await key('1');
    expect(current()).toBe('180°');
    await key('Escape');
    await key('2');
    expect(current()).toBe('270°');
    await key('Enter');
    expect(chosen()).toEqual(['270', '90', '270']);
  });

  it('with the pointer: click opens, the row under the pointer is the current one, a click chooses', async () => {
    mountSelect();
    await button().trigger('click');
    expect(document.activeElement).toBe(button().element);
    const rows = wrapper.findAll('[role="option"]');
    expect(rows.map((r) => r.text())).toEqual(FRUIT.map((f) => f.label));
    await rows[3].trigger('mousemove');
    expect(current()).toBe('Blueberry');
    await rows[3].trigger('click');
    expect(list().exists()).toBe(false);
    expect(chosen()).toEqual(['blueberry']);
    // Choosing the entry already chosen changes nothing.
    await button().trigger('click');
    await wrapper.find('[data-value="blueberry"]').trigger('click');
    expect(chosen()).toEqual(['blueberry']);
    // A press elsewhere on the page closes it; a second click on the button too.
    await button().trigger('click');
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await wrapper.vm.$nextTick();
    expect(list().exists()).toBe(false);
    await button().trigger('click');
    await button().trigger('click');
    expect(list().exists()).toBe(false);
  });

  it('opens upwards near the bottom of the window and downwards where it fits', async () => {
    const height = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'offsetHeight');
    Object.defineProperty(HTMLElement.prototype, 'offsetHeight', { configurable: true, get: () => 170 });
    try {
      for (const [top, above] of [
        [560, true],
        [200, false],
      ]) {
        mountSelect();
        button().element.getBoundingClientRect = () => ({ top, bottom: top + 34, left: 0, right: 350 });
        await key('ArrowDown');
        await wrapper.vm.$nextTick();
        expect([top, list().classes().includes('is-above')]).toEqual([top, above]);
        wrapper.unmount();
        wrapper = null;
      }
    } finally {
      Object.defineProperty(HTMLElement.prototype, 'offsetHeight', height);
    }
  });

  it('a disabled list does not open, and closes when it becomes disabled', async () => {
    mountSelect();
    await key('ArrowDown');
    await wrapper.setProps({ disabled: true });
    expect(list().exists()).toBe(false);
    await key('ArrowDown');
    await button().trigger('click');
    expect(list().exists()).toBe(false);
  });
});
