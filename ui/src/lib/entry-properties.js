// The file page's properties dialog: which entry it shows and the device's
// answer about it.

import { onBeforeUnmount, reactive } from 'vue';
import { invoke } from './bridge.js';
import { failureText } from './failure.js';
import { overlayProperties } from './files.js';

/**
 * `serial`: a ref to the device's serial ("" without a usable device);
 * `errors`: the page's error channel. Answers `properties` ({visible,
 * loading, entry}), `openProperties(entry)` and `closeProperties()`. Only
 * the answer of the latest opening is shown, and none after closing.
 */
export function useEntryProperties({ serial, errors }) {
  const properties = reactive({ visible: false, loading: false, entry: null });
  let propertiesTicket = 0;

  function closeProperties() {
    propertiesTicket += 1;
    properties.visible = false;
    properties.loading = false;
    properties.entry = null;
  }

  async function openProperties(entry) {
    if (!entry || serial.value === '') return;
    const ticket = ++propertiesTicket;
    properties.visible = true;
    properties.loading = true;
    properties.entry = { ...entry };
    try {
      const answer = await invoke('get_device_path_properties', { serial: serial.value, path: entry.fullPath });
      if (ticket !== propertiesTicket) return;
      properties.entry = overlayProperties(entry, answer);
    } catch (err) {
      if (ticket !== propertiesTicket) return;
      errors.errorText = failureText('读取属性失败', err);
    }
    properties.loading = false;
  }

  onBeforeUnmount(() => {
    propertiesTicket += 1;
  });

  return { properties, openProperties, closeProperties };
}
