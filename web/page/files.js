// Flights from files: Open flight, or a file dropped on the page.
import { kScript } from './address.js';
import { openFile, screen } from './elements.js';
import { start } from './flights.js';
import { compiled, failed } from './load.js';
import { replay, replayError } from './replayer.js';
import { say } from './text.js';

// A file's bytes from `at`, `n` of them at most.
const bytesOf = (file, at, n) => file.slice(at, at + n).arrayBuffer().then((b) => new Uint8Array(b));
const ascii = (b, at, n) => String.fromCharCode(...b.subarray(at, at + n));

// The files the program reads a flight from: the kinds of picture it
// writes, by their first bytes (formats/flight_note.cpp reads them the
// same way), and its limit (a key script, or a picture, is read up to
// 256 MiB).
const kMaxFlightFile = 256 * 1024 * 1024;
const kPictures = [
  { kind: 'PNG', extension: /\.png$/i, is: (b) => ascii(b, 0, 8) === '\x89PNG\r\n\x1a\n' },
  { kind: 'GIF', extension: /\.gif$/i, is: (b) => /^GIF8[79]a/.test(ascii(b, 0, 6)) },
  { kind: 'WebP', extension: /\.webp$/i, is: (b) => ascii(b, 0, 4) === 'RIFF' && ascii(b, 8, 4) === 'WEBP' },
];

// Reads `file` in blocks of 1 MiB, for the walks below: at(i, n) gives
// n bytes from i (n at most a block), or fewer at the end.
const kBlock = 1 << 20;
function blocks(file) {
  let from = 0;
  let block = new Uint8Array(0);
  return async (i, n) => {
    if (i < from || i + n > from + block.length) {
      from = i;
      block = await bytesOf(file, i, Math.max(n, kBlock));
    }
    return block.subarray(i - from, i - from + n);
  };
}

// Where a picture's flight note is, as [start, end) of the file, read
// block by block from its start and never further than the note; null
// when it has none (or the file ends inside a chunk before it).
const noteAt = {
  async PNG(file, at) {
    const keyword = 'plasmascape\0';
    for (let i = 8; i + 12 <= file.size;) {
      const head = await at(i, 8 + keyword.length);
      const length = ((head[0] << 24) | (head[1] << 16) | (head[2] << 8) | head[3]) >>> 0;
      const type = ascii(head, 4, 4);
      if (length > file.size - i - 12 || type === 'IEND') return null;
      if (type === 'zTXt' && ascii(head, 8, keyword.length) === keyword) return [i, i + 12 + length];
      i += 12 + length;
    }
    return null;
  },
  async GIF(file, at) {
    const table = (flags) => (flags & 0x80 ? 3 << ((flags & 7) + 1) : 0);
    let i = 13 + table((await at(10, 1))[0]);
    // The data sub-blocks from i; false when the file ends inside them.
    const skip = async () => {
      while (i < file.size) {
        const n = (await at(i++, 1))[0];
        if (n === 0) return true;
        if (n > file.size - i) return false;
        i += n;
      }
      return false;
    };
    while (i < file.size) {
      const start = i;
      const introducer = (await at(i++, 1))[0];
      if (introducer === 0x3B) return null;
      if (introducer === 0x21 && i < file.size) {
        const label = (await at(i++, 1))[0];
        if (!await skip()) return null;
        // Ours begins with the note's check line.
        if (label === 0xFE && ascii(await at(start + 3, 19), 0, 19) === '# plasmascape fligh') return [start, i];
      } else if (introducer === 0x2C && i + 9 <= file.size) {
        i += 9;
        i += table((await at(i - 1, 1))[0]) + 1;
        if (!await skip()) return null;
      } else {
        return null;
      }
    }
    return null;
  },
  async WebP(file, at) {
    for (let i = 12; i + 8 <= file.size;) {
      const head = await at(i, 8);
      const length = (head[4] | (head[5] << 8) | (head[6] << 16) | (head[7] << 24)) >>> 0;
      if (length > file.size - i - 8) return null;
      if (ascii(head, 0, 4) === 'XMP ') return [i, i + 8 + length];
      i += 8 + length + (length & 1);
    }
    return null;
  },
};
// The smallest picture of the kind that holds `note` (its chunk or
// block as the file has it, or none): what the program reads the
// flight from, its damage and all, without the frames.
function pictureOf(kind, head, note) {
  const join = (...parts) => {
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  };
  const none = new Uint8Array(0);
  // Each ends where its format ends, so that one without a note reads
  // as whole: a PNG's IEND, a GIF's trailer, a RIFF as long as its note.
  const iend = new Uint8Array([0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82]);
  if (kind === 'PNG') return join(head.subarray(0, 8), note || none, iend);
  if (kind === 'GIF') {
    const screen = head.slice(0, 13);
    screen[10] = 0;  // no colour table
    return join(screen, note || none, new Uint8Array([0x3B]));
  }
  const chunk = note || none;
  const pad = new Uint8Array(chunk.length & 1);  // a chunk of odd length is padded
  const riff = head.slice(0, 12);
  new DataView(riff.buffer).setUint32(4, 4 + chunk.length + pad.length, true);
  return join(riff, chunk, pad);
}

// The bytes the program is to read a flight from: a key script whole, a
// picture as far as its note; or the notice when the file cannot be one.
async function flightFile(file, name) {
  const given = 'give a picture plasmascape wrote, or a key script';
  if (file.size === 0) return { refused: `${name} is empty; ${given}` };
  const head = await bytesOf(file, 0, 16);
  const picture = kPictures.find((p) => p.is(head));
  const named = kPictures.find((p) => p.extension.test(name));
  if (named && picture !== named) return { refused: `${name} is not a ${named.kind}: its first bytes are not a ${named.kind}'s; ${given}` };
  if (file.size > kMaxFlightFile) {
    return { refused: picture ? `${name}: a picture larger than 256 MiB, too large to read its flight from; open a smaller picture of the flight`
      : `${name}: larger than 256 MiB, not a key script; ${given}` };
  }
  if (!picture) return { bytes: await bytesOf(file, 0, file.size), kind: null };
  const where = await noteAt[picture.kind](file, blocks(file));
  if (where && where[1] - where[0] > kMaxFlightFile) return { refused: `${name}: its flight is larger than 256 MiB; open a smaller picture of the flight` };
  return { bytes: pictureOf(picture.kind, head, where && await bytesOf(file, where[0], where[1] - where[0])), kind: picture.kind };
}

// Open flight, or a file dropped on the page: a picture plasmascape
// wrote (PNG, GIF, WebP) or a key script flies the flight it carries.
// It is read by a replay first, so that a file without a flight, or a
// damaged one, is one notice and the flight on screen goes on.
function openFlight(file) {
  if (failed || !file || !compiled) return;
  // Its name in the in-memory file system, as the messages give it; the
  // root's own folders are not taken.
  // eslint-disable-next-line no-control-regex -- a name's control characters go too
  let name = file.name.replace(/[/\\\x00-\x1f]/g, '_').slice(-100) || 'flight';
  if (/^(\.\.?|dev|tmp|proc|home)$/.test(name)) name = `flight-${name}`;
  flightFile(file, name).then(({ bytes, kind, refused }) => {
    if (refused) {
      say(`Open flight: ${refused}`, true);
      return undefined;
    }
    say(`Opening ${name}`);
    return replay(['headless', 'frames=1', `${kScript}=${name}`], { [name]: bytes }, null).then((r) => {
      if (r.status !== 0) {
        say(`Open flight: ${replayError(r)}`, true);
        return;
      }
      start({ values: {}, file: { name, bytes, kind } }, true);
      screen.focus({ preventScroll: true });
      say(`Flying ${name}: the flight it carries.`);
    });
  }, (e) => say(`Open flight: ${name} cannot be read (${e.message || e.name}); try again`, true));
}
openFile.addEventListener('change', () => {
  const file = openFile.files[0];
  openFile.value = '';
  openFlight(file);
});
const hasFiles = (e) => e.dataTransfer && [...e.dataTransfer.types].includes('Files');
window.addEventListener('dragover', (e) => {
  if (!hasFiles(e)) return;
  e.preventDefault();
  e.dataTransfer.dropEffect = 'copy';
});
window.addEventListener('drop', (e) => {
  if (!hasFiles(e)) return;
  e.preventDefault();
  openFlight(e.dataTransfer.files[0]);
});
