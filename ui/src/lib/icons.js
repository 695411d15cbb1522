// The icon set. Every drawing is single-colour line art of our own on a
// 1024-unit grid; iconMarkup turns its colours into currentColor so an icon
// always takes the text colour of the element it sits in.

const SVG_NS = 'http://www.w3.org/2000/svg';

function lineArt(body, width = 1024) {
  return (
    `<svg xmlns="${SVG_NS}" viewBox="0 0 ${width} 1024" fill="none" stroke="#000" ` +
    `stroke-width="72" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>`
  );
}

const escapeMarkup = (text) =>
  String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

/** SVG markup that shows a short text as an icon. */
export function glyphIcon(text) {
  return (
    `<svg xmlns="${SVG_NS}" viewBox="0 0 1024 1024" aria-hidden="true">` +
    `<text x="512" y="560" text-anchor="middle" dominant-baseline="middle" font-size="430" ` +
    `font-family="Segoe UI, Microsoft YaHei, sans-serif" font-weight="700" fill="currentColor">` +
    `${escapeMarkup(text)}</text></svg>`
  );
}

// Shapes several drawings share.
const docOutline = '<path d="M272 128H592L768 304V896H272Z"/><path d="M592 128V304H768"/>';
const folderOutline =
  '<path d="M128 288Q128 224 192 224H400L480 320H832Q896 320 896 384V736Q896 800 832 800H192Q128 800 128 736Z"/>';
const arrowUp = (x, top, bottom) =>
  `<path d="M${x} ${bottom}V${top}"/><path d="M${x - 112} ${top + 112}L${x} ${top}L${x + 112} ${top + 112}"/>`;
const arrowDown = (x, top, bottom) =>
  `<path d="M${x} ${top}V${bottom}"/><path d="M${x - 112} ${bottom - 112}L${x} ${bottom}L${x + 112} ${bottom - 112}"/>`;
const trashCan = '<path d="M224 288H800"/><path d="M400 288V192H624V288"/><path d="M288 288L320 864H704L736 288"/>';

const DRAWINGS = {
  windowMinimize: lineArt('<path d="M232 512H792"/>'),
  windowMaximize: lineArt('<rect x="232" y="232" width="560" height="560" rx="40"/>'),
  windowRestore: lineArt(
    '<rect x="232" y="352" width="440" height="440" rx="36"/><path d="M352 352V232H792V672H672"/>',
  ),
  windowClose: lineArt('<path d="M272 272L752 752"/><path d="M752 272L272 752"/>'),
  navOverview: lineArt(
    '<rect x="160" y="160" width="300" height="380" rx="48"/><rect x="564" y="160" width="300" height="220" rx="48"/>' +
      '<rect x="564" y="484" width="300" height="380" rx="48"/><rect x="160" y="644" width="300" height="220" rx="48"/>',
  ),
  navScrcpy: lineArt(
    '<rect x="120" y="160" width="877" height="560" rx="60"/><path d="M400 864H717"/><path d="M558 720V864"/>' +
      '<path d="M490 330L690 440L490 550Z" fill="#000"/>',
    1117,
  ),
  navFiles: lineArt(folderOutline + '<path d="M128 448H896"/>'),
  navApps: lineArt(
    '<rect x="176" y="176" width="280" height="280" rx="64"/><rect x="568" y="176" width="280" height="280" rx="64"/>' +
      '<rect x="176" y="568" width="280" height="280" rx="64"/><circle cx="708" cy="708" r="140"/>',
  ),
  adbTerminal: lineArt(
    '<rect x="112" y="176" width="800" height="672" rx="72"/><path d="M272 400L400 512L272 624"/><path d="M480 624H720"/>',
  ),
  power: lineArt('<path d="M320 330A312 312 0 1 0 704 330"/><path d="M512 160V520"/>'),
  chevronDown: lineArt('<path d="M288 400L512 624L736 400"/>'),
  devicePhone: lineArt('<rect x="304" y="112" width="416" height="800" rx="72"/><path d="M464 784H560"/>'),
  refresh: lineArt('<path d="M820 512A308 308 0 1 1 730 294"/><path d="M740 150V300H590"/>'),
  search: lineArt('<circle cx="448" cy="448" r="256"/><path d="M640 640L864 864"/>'),
  appInstallApk: lineArt(arrowDown(512, 128, 560) + '<path d="M192 640V832H832V640"/>'),
  appUninstall: lineArt(trashCan + '<path d="M448 448V720"/><path d="M576 448V720"/>'),
  appDisable: lineArt('<circle cx="512" cy="512" r="336"/><path d="M274 274L750 750"/>'),
  appEnable: lineArt('<circle cx="512" cy="512" r="336"/><path d="M352 520L464 632L688 400"/>'),
  appUninstallKeepData: lineArt(trashCan + '<circle cx="512" cy="592" r="88" fill="#000"/>'),
  appClearData: lineArt(
    '<path d="M560 160L864 464L528 800H320L176 656Z"/><path d="M400 384L704 688"/><path d="M528 800H848"/>',
  ),
  appExtractApk: lineArt(arrowUp(512, 128, 576) + '<path d="M192 512V832H832V512"/>'),
  appRefreshCache: lineArt(
    '<path d="M800 400A304 304 0 0 0 232 400"/><path d="M224 624A304 304 0 0 0 792 624"/>' +
      '<path d="M800 224V400H624"/><path d="M224 800V624H400"/>',
  ),
  quickRoot: lineArt('<rect x="144" y="144" width="736" height="736" rx="120"/><path d="M608 272L416 752"/>'),
  quickInternalStorage: lineArt(
    '<rect x="144" y="304" width="736" height="416" rx="80"/><path d="M256 512H528"/>' +
      '<circle cx="704" cy="512" r="40" fill="#000"/>',
  ),
  quickDownload: lineArt(arrowDown(512, 160, 640) + '<path d="M224 848H800"/>'),
  quickPictures: lineArt(
    '<rect x="144" y="208" width="736" height="608" rx="72"/><circle cx="384" cy="400" r="64"/>' +
      '<path d="M176 736L416 512L576 656L688 560L848 720"/>',
  ),
  quickDocuments: lineArt(
    docOutline + '<path d="M368 512H672"/><path d="M368 640H672"/><path d="M368 768H560"/>',
  ),
  fileParentDirectory: lineArt('<path d="M416 256L224 448L416 640"/><path d="M224 448H640Q800 448 800 608V800"/>'),
  fileRefreshDirectory: lineArt('<path d="M204 512A308 308 0 1 0 294 294"/><path d="M284 150V300H434"/>'),
  fileViewGrid: lineArt(
    '<rect x="192" y="192" width="272" height="272" rx="40"/><rect x="560" y="192" width="272" height="272" rx="40"/>' +
      '<rect x="192" y="560" width="272" height="272" rx="40"/><rect x="560" y="560" width="272" height="272" rx="40"/>',
  ),
  fileViewCompact: lineArt(
    [176, 424, 672]
      .flatMap((y) => [176, 424, 672].map((x) => `<rect x="${x}" y="${y}" width="176" height="176" rx="28"/>`))
      .join(''),
  ),
  fileViewList: lineArt(
    [288, 512, 736]
      .map((y) => `<circle cx="224" cy="${y}" r="40" fill="#000"/><path d="M352 ${y}H832"/>`)
      .join(''),
  ),
  fileUpload: lineArt(docOutline + arrowUp(520, 448, 768)),
  folderUpload: lineArt(folderOutline + arrowUp(512, 432, 688)),
  fileDownload: lineArt(docOutline + arrowDown(520, 448, 768)),
  folderDownload: lineArt(folderOutline + arrowDown(512, 432, 688)),
  fileFolder: lineArt(folderOutline.replace('/>', ' fill="#000"/>')),
  fileGeneric: lineArt(docOutline),
  fileImage: lineArt(docOutline + '<circle cx="432" cy="480" r="56"/><path d="M272 784L432 640L560 736L768 560"/>'),
  fileDocument: lineArt(docOutline + '<path d="M368 544H672"/><path d="M368 672H672"/><path d="M368 800H560"/>'),
};

const GLYPHS = {
  deviceName: 'DV',
  deviceCode: 'ID',
  deviceSerial: 'SN',
  deviceStatus: 'ST',
  scrcpyStart: '▶',
  scrcpyStop: '■',
  keyBack: '↩',
  keyHome: '⌂',
  keyAppSwitch: '▦',
  keyPower: '⏻',
  keyScreenshot: '📷',
  screenPortrait: '📱',
  screenLandscape: '↔',
  screenAutoRotate: '⟳',
  volumeUp: '🔊',
  volumeDown: '🔉',
  volumeMute: '🔇',
  tips: 'i',
  appLaunch: '▷',
  appForceStop: '◉',
  fileVideo: '▶',
  fileAudio: '♪',
  fileApk: 'APK',
  contextEnter: '➜',
  contextExport: '⇩',
  contextProperties: 'i',
  contextDelete: '⌫',
};

export const LOGO_PATH = '/ADBLogo.png';

export const IconTable = {
  appLogo: LOGO_PATH,
  ...DRAWINGS,
  ...Object.fromEntries(Object.entries(GLYPHS).map(([key, text]) => [key, glyphIcon(text)])),
};

export const ICON_ALIASES = {
  pageOverview: 'navOverview',
  pageScrcpy: 'navScrcpy',
  pageFiles: 'navFiles',
  pageApps: 'navApps',
  powerMenuItem: 'power',
};

const KEEP_COLOURS = new Set(['none', 'transparent', 'currentcolor']);

function recolour(markup, attribute) {
  const pattern = new RegExp(`(\\s)${attribute}\\s*=\\s*(["'])(.*?)\\2`, 'gi');
  return markup.replace(pattern, (whole, space, _quote, value) =>
    KEEP_COLOURS.has(value.trim().toLowerCase()) ? whole : `${space}${attribute}="currentColor"`,
  );
}

/** The markup of an icon, coloured by the surrounding text colour; the logo's picture path for appLogo. */
export function iconMarkup(key) {
  const name = Object.hasOwn(ICON_ALIASES, key) ? ICON_ALIASES[key] : key;
  // Own keys only: a name like "constructor" is no icon.
  const entry = Object.hasOwn(IconTable, name) ? IconTable[name] : undefined;
  if (typeof entry !== 'string') return '';
  if (!entry.trim().startsWith('<svg')) return entry;
  let markup = entry.trim();
  const openTag = markup.match(/^<svg\b[^>]*>/i)[0];
  if (!/\sfill\s*=/i.test(openTag)) {
    markup = markup.replace(/^<svg\b/i, '<svg fill="currentColor"');
  }
  markup = recolour(markup, 'fill');
  markup = recolour(markup, 'stroke');
  return markup;
}
