// Draws the program's logo and icons: a blue tile with a phone outline that
// holds a terminal prompt. Shapes are signed distance functions sampled on a
// sub-pixel grid, so every size is drawn from the geometry rather than scaled
// from a bigger picture. Run with `npm run icons`; the PNGs are committed.
//
//   ui/public/ADBLogo.png              780 x 780, the logo the page shows
//   resources/icons/icon-{N}.png       16, 24, 32, 48, 64, 256: the program icon

import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..', '..');

// --- geometry (unit square, y down) ---------------------------------------

function roundedBox(x, y, cx, cy, hw, hh, r) {
  const qx = Math.abs(x - cx) - hw + r;
  const qy = Math.abs(y - cy) - hh + r;
  const outside = Math.hypot(Math.max(qx, 0), Math.max(qy, 0));
  return outside + Math.min(Math.max(qx, qy), 0) - r;
}

function segment(x, y, ax, ay, bx, by) {
  const px = x - ax;
  const py = y - ay;
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, (px * dx + py * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - dx * t, py - dy * t);
}

const mix = (a, b, t) => a + (b - a) * t;
const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16) / 255);

const TILE_TOP = hex('#3d7bff');
const TILE_BOTTOM = hex('#0f2150');
const PHONE = hex('#eef4ff');
const PROMPT = hex('#6ee7a4');
const GLOW = hex('#9cc3ff');

// Layers from back to front: each gives a colour and whether (x, y) is inside.
const layers = [
  {
    inside: (x, y) => roundedBox(x, y, 0.5, 0.5, 0.46, 0.46, 0.2) < 0,
    colour: (x, y) => {
      const t = Math.max(0, Math.min(1, (x + y - 0.1) / 1.7));
      const base = TILE_TOP.map((c, i) => mix(c, TILE_BOTTOM[i], t));
      const glow = Math.max(0, 1 - Math.hypot(x - 0.22, y - 0.18) / 0.45) * 0.35;
      return base.map((c, i) => mix(c, GLOW[i], glow));
    },
  },
  {
    // phone outline
    inside: (x, y) => Math.abs(roundedBox(x, y, 0.5, 0.52, 0.2, 0.31, 0.075)) < 0.026,
    colour: () => PHONE,
  },
  {
    // earpiece
    inside: (x, y) => segment(x, y, 0.465, 0.285, 0.535, 0.285) < 0.016,
    colour: () => PHONE,
  },
  {
    // prompt ">" and "_"
    inside: (x, y) =>
      segment(x, y, 0.405, 0.45, 0.475, 0.51) < 0.024 ||
      segment(x, y, 0.475, 0.51, 0.405, 0.57) < 0.024 ||
      segment(x, y, 0.51, 0.585, 0.59, 0.585) < 0.024,
    colour: () => PROMPT,
  },
];

function render(size) {
  const samples = size <= 64 ? 8 : 4;
  const pixels = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      // Premultiplied accumulation over the sub-pixel grid.
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          const x = (px + (sx + 0.5) / samples) / size;
          const y = (py + (sy + 0.5) / samples) / size;
          let cr = 0;
          let cg = 0;
          let cb = 0;
          let ca = 0;
          for (const layer of layers) {
            if (!layer.inside(x, y)) continue;
            [cr, cg, cb] = layer.colour(x, y);
            ca = 1;
          }
          r += cr * ca;
          g += cg * ca;
          b += cb * ca;
          a += ca;
        }
      }
      const n = samples * samples;
      const o = (py * size + px) * 4;
      const alpha = a / n;
      pixels[o] = alpha ? Math.round((r / a) * 255) : 0;
      pixels[o + 1] = alpha ? Math.round((g / a) * 255) : 0;
      pixels[o + 2] = alpha ? Math.round((b / a) * 255) : 0;
      pixels[o + 3] = Math.round(alpha * 255);
    }
  }
  return pixels;
}

// --- PNG writing ------------------------------------------------------------

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

function encodePng(size, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    rows[y * (size * 4 + 1)] = 0; // no filter
    rgba.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function write(path, size) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, encodePng(size, render(size)));
  console.log(`${path} (${size} x ${size})`);
}

write(join(repo, 'ui', 'public', 'ADBLogo.png'), 780);
for (const size of [16, 24, 32, 48, 64, 256]) {
  write(join(repo, 'resources', 'icons', `icon-${size}.png`), size);
}
