#!/usr/bin/env node
// The page's icons from a real frame: the native binary flies docs/flight.txt
// headless, and the middle of its last frame becomes web/icons/icon-32.png
// (the tab's), icon-192.png and icon-512.png (the app's), nearest-neighbour;
// the whole frame, at 4:3, becomes preview.png (link previews' image).
//   node scripts/make-icons.mjs [build/release/plasmascape]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

import { readIndexedPng } from '../tests/web/harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const bin = process.argv[2] || path.join(root, 'build/release/plasmascape');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plasmascape-icons-'));
const shot = path.join(dir, 'frame.png');
execFileSync(bin, ['--headless', '--keys', path.join(root, 'docs/flight.txt'), '--screenshot', shot]);
const frame = readIndexedPng(shot);
fs.rmSync(dir, { recursive: true, force: true });

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc = (buf) => {
  let c = 0xFFFFFFFF;
  for (const b of buf) c = crcTable[(c ^ b) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
};
const chunk = (type, body) => {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), body])), 0);
  return Buffer.concat([head, body, tail]);
};

// 192 x 160 frame pixels, centred across and at the bottom where the mesh
// is: 4:3 pixels make them a square on screen.
function icon(size) {
  const cw = 192, ch = 160;
  return picture((frame.width - cw) >> 1, frame.height - ch, cw, ch, size, size);
}

// The frame's pixels x0, y0, cw x ch as an RGB PNG of w x h.
function picture(x0, y0, cw, ch, w, h) {
  const raw = Buffer.alloc(h * (1 + 3 * w));
  for (let y = 0; y < h; ++y) {
    const row = y * (1 + 3 * w);
    for (let x = 0; x < w; ++x) {
      const c = frame.pixels[(y0 + Math.floor(y * ch / h)) * frame.width + x0 + Math.floor(x * cw / w)];
      frame.palette.copy(raw, row + 1 + 3 * x, 3 * c, 3 * c + 3);
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]),
    chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

const files = [32, 192, 512].map((size) => [`icon-${size}.png`, icon(size)]);
files.push(['preview.png', picture(0, 0, frame.width, frame.height, 960, 720)]);
for (const [name, png] of files) {
  const out = path.join(root, 'web/icons', name);
  fs.writeFileSync(out, png);
  console.log(`${out}: ${fs.statSync(out).size} bytes`);
}
