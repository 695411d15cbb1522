// The mirroring page's form, its control buttons and the mapping from the
// form to the `options` object of start_scrcpy. No Vue here, so every rule can
// be tested on plain values.

/** The three sliders, in the order the form shows them. */
export const SLIDERS = [
  { key: 'maxResolution', label: '最大分辨率 (0=原生)', min: 0, max: 2160, step: 120 },
  { key: 'fps', label: '帧率限制 (FPS)', min: 15, max: 120, step: 1 },
  { key: 'bitrate', label: '视频码率 (Mbps)', min: 2, max: 20, step: 1 },
];

/** The check boxes above the rotation divider, in order. */
export const SWITCHES = [
  { key: 'alwaysOnTop', label: '窗口置顶' },
  { key: 'keepScreenAwake', label: '屏幕常亮' },
  { key: 'syncClipboard', label: '剪贴板同步' },
  { key: 'startFullscreen', label: '全屏启动' },
  { key: 'noControl', label: '只读模式（禁用鼠标键盘控制）' },
  { key: 'turnScreenOff', label: '启动后关闭设备屏幕' },
  { key: 'showTouches', label: '显示触摸点' },
  { key: 'windowBorderless', label: '无边框窗口' },
];

export const ROTATIONS = [
  { value: '0', label: '0° (默认)' },
  { value: '90', label: '90°' },
  { value: '180', label: '180°' },
  { value: '270', label: '270°' },
];

export const WINDOW_TITLE_PLACEHOLDER = 'Quorvel | 设备投屏';

/** A fresh form; every page visit starts from these values. */
export function defaultLaunchForm() {
  return {
    maxResolution: 0,
    fps: 60,
    bitrate: 8,
    alwaysOnTop: true,
    keepScreenAwake: true,
    syncClipboard: true,
    startFullscreen: false,
    noControl: false,
    turnScreenOff: false,
    showTouches: false,
    windowBorderless: false,
    rotation: '0',
    lockDeviceOrientation: false,
    windowTitle: '',
  };
}

// Range inputs hand their value over as text; the native side reads the three
// numbers as unsigned 32-bit integers and refuses anything else outright.
function wholeNumber(value) {
  const n = Math.trunc(Number(value));
  return Number.isFinite(n) && n > 0 ? n : 0;
}

/** The `options` argument of start_scrcpy, all fourteen keys in their fixed order. */
export function buildLaunchOptions(form) {
  return {
    maxResolution: wholeNumber(form.maxResolution),
    fps: wholeNumber(form.fps),
    bitrate: wholeNumber(form.bitrate),
    alwaysOnTop: Boolean(form.alwaysOnTop),
    keepScreenAwake: Boolean(form.keepScreenAwake),
    syncClipboard: Boolean(form.syncClipboard),
    startFullscreen: Boolean(form.startFullscreen),
    rotation: String(form.rotation ?? '0'),
    lockDeviceOrientation: Boolean(form.lockDeviceOrientation),
    noControl: Boolean(form.noControl),
    turnScreenOff: Boolean(form.turnScreenOff),
    showTouches: Boolean(form.showTouches),
    windowBorderless: Boolean(form.windowBorderless),
    windowTitle: String(form.windowTitle ?? '').trim(),
  };
}

/** The value shown beside a slider's label. */
export function sliderText(key, value) {
  const n = Number(value);
  switch (key) {
    case 'maxResolution':
      return !(n > 0) ? '原生' : `${n}px`;
    case 'bitrate':
      return `${n} M`;
    default:
      return String(n);
  }
}

/** The status chip for a `running` flag. */
export function statusChip(running) {
  return running ? { text: 'Running', running: true } : { text: 'Stopped', running: false };
}

/** A status payload's `running`, taken as true or false; an absent payload is an empty record. */
export function runningOf(status) {
  return Boolean(status && typeof status === 'object' ? status.running : false);
}

// One kind of control button: `command` with its one argument `argName` set
// to the button's value, and the text a failure is reported under.
const control = (command, argName, failure) => (label, icon, value, tone = 'normal') => ({
  label,
  icon,
  tone,
  command,
  args: { [argName]: value },
  failure,
});
const key = control('send_device_key', 'key', '按键执行失败');
const rotation = control('set_device_rotation', 'mode', '屏幕控制失败');
const volume = control('set_device_volume', 'action', '音量控制失败');

/** The three sections of control buttons, each with its buttons in order. */
export const CONTROL_SECTIONS = [
  {
    key: 'keys',
    title: '按键模拟',
    actions: [
      key('返回', 'keyBack', 'back'),
      key('主页', 'keyHome', 'home'),
      key('多任务', 'keyAppSwitch', 'app_switch'),
      key('电源', 'keyPower', 'power', 'danger'),
      key('截屏', 'keyScreenshot', 'screenshot'),
    ],
  },
  {
    key: 'screen',
    title: '屏幕控制',
    actions: [
      rotation('竖屏', 'screenPortrait', 'portrait'),
      rotation('横屏', 'screenLandscape', 'landscape'),
      rotation('自动旋转', 'screenAutoRotate', 'auto'),
    ],
  },
  {
    key: 'volume',
    title: '音量控制',
    actions: [
      volume('音量+', 'volumeUp', 'up'),
      volume('音量-', 'volumeDown', 'down'),
      volume('静音', 'volumeMute', 'mute'),
    ],
  },
];

export const TIPS = [
  '确保 scrcpy 窗口处于活动状态以捕获按键输入。',
  '默认快捷键：Alt 键是主要修饰键。',
  'Alt+F 全屏切换，Alt+H 主页，Alt+B 返回。',
  '如果连接黑屏，请尝试降低最大分辨率或视频码率。',
];
