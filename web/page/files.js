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
  // A file named as a video that is none is read whole, and the program
  // says what it is not.
  { kind: 'MP4', extension: null, is: (b) => b.length >= 12 && ascii(b, 4, 4) === 'ftyp' },
  { kind: 'WebM', extension: null, is: (b) => ascii(b, 0, 4) === '\x1A\x45\xDF\xA3' },
];

// Reads `file` in blocks of 1 MiB, for the walks below: at(i, n) gives
// n bytes from i (n at most a block), or fewer at the end.
const kBlock = 1 << 20;
function blocks(file, size = kBlock) {
  let from = 0;
  let block = new Uint8Array(0);
  return async (i, n) => {
    if (i < from || i + n > from + block.length) {
      from = i;
      block = await bytesOf(file, i, Math.max(n, size));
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
// A video's flight, read as formats/flight_note.cpp reads it: its
// headers one by one, every box or element passed over but the one that
// holds the note, which is read whole; what is read is given to the
// program as a smaller file of the kind, in which the program finds what
// it would find in the whole (the note, none, or the damage that stops
// the reading, told in its own words): a first box or element of the
// kind's, then the headers the reading went into and the box or element
// it stopped at, as far as the file has it.
const be32 = (b, i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
// EBML's numbers: an ID of 1 to 4 bytes, a size of 1 to 8, each led by
// its length's marker bit. { length, value } from b[i]: value null for a
// size of all ones (unknown), length 0 when the marker is not within
// `most`, value undefined when b ends inside it.
function vint(b, i, most, keepMarker) {
  let length = 1;
  while (length <= most && (b[i] & (0x80 >> (length - 1))) === 0) ++length;
  if (length > most) return { length: 0 };
  if (i + length > b.length) return { length };
  let value = keepMarker ? b[i] : b[i] & (0xFF >> length);
  let ones = value === 0xFF >> length;
  for (let k = 1; k < length; ++k) {
    value = value * 256 + b[i + k];
    ones = ones && b[i + k] === 0xFF;
  }
  return { length, value: !keepMarker && ones ? null : value };
}
// The elements in `b`, up to one that does not fit.
function elements(b) {
  const out = [];
  for (let i = 0; i < b.length;) {
    const id = vint(b, i, 4, true);
    const size = id.value === undefined ? {} : vint(b, i + id.length, 8, false);
    if (!id.length || id.value === undefined || !size.length || size.value === undefined) break;
    const at = i + id.length + size.length;
    const end = size.value === null ? b.length : at + size.value;
    if (end > b.length) break;
    out.push({ id: id.value, body: b.subarray(at, end) });
    i = end;
  }
  return out;
}
// Whether a Tags element's body has a SimpleTag named PLASMASCAPE (by
// its last TagName).
const hasFlightTag = (tags) => elements(tags).some((tag) => tag.id === 0x7373 && elements(tag.body)
  .some((simple) => {
    const names = simple.id === 0x67C8 ? elements(simple.body).filter((part) => part.id === 0x45A3) : [];
    const name = names.length ? names[names.length - 1].body : [];
    return name.length === 11 && ascii(name, 0, 11) === 'PLASMASCAPE';
  }));
const kMostMoov = 64 << 20;
const kMostTags = 16 * 1024 * 1024 + 4096;
const videoFlight = {
  // The top-level boxes: the moov read whole.
  async MP4(file, at) {
    const out = [new Uint8Array([0, 0, 0, 16, 0x66, 0x74, 0x79, 0x70, 0x69, 0x73, 0x6F, 0x6D, 0, 0, 0, 0])];  // ftyp isom
    for (let i = 0; i < file.size;) {
      const head = await at(i, 16);
      let size = be32(head, 0);
      let header = 8;
      if (head.length >= 16 && size === 1) {
        size = be32(head, 8) * 2 ** 32 + be32(head, 12);
        header = 16;
      }
      if (head.length < header || (size === 1 && header === 8)) return [...out, head];  // cut in its header
      const own = head.slice(0, header);
      if (size !== 0 && size < header) return [...out, own];
      const left = file.size - i;
      if (ascii(head, 4, 4) !== 'moov') {
        if (size === 0) break;  // the last box
        if (size > left) return [...out, own];
        i += size;
        continue;
      }
      if (size === 0) {
        // To the file's end: its size said instead, the same box.
        size = left;
        own.set([left >>> 24, (left >>> 16) & 0xFF, (left >>> 8) & 0xFF, left & 0xFF]);
      }
      if (size - header > kMostMoov) return [...out, own];
      return [...out, own, await bytesOf(file, i + header, Math.min(size, left) - header)];
    }
    return out;
  },
  // Element by element, into the Segment and any element of unknown
  // size; each Tags read whole, up to the one with the flight.
  async WebM(file, at) {
    const out = [new Uint8Array([0x1A, 0x45, 0xDF, 0xA3, 0x80])];  // an empty EBML header
    for (let i = 0; i < file.size;) {
      const head = await at(i, 12);
      const id = vint(head, 0, 4, true);
      if (!id.length) return [...out, head.subarray(0, 1)];
      const size = id.value === undefined || id.length >= head.length ? { length: 1 } : vint(head, id.length, 8, false);
      if (id.value === undefined || size.value === undefined) return [...out, head];  // cut in its header
      if (!size.length) return [...out, head.subarray(0, id.length + 1)];
      const header = id.length + size.length;
      const own = head.slice(0, header);
      const left = file.size - i - header;
      if (id.value === 0x18538067 || size.value === null) {
        out.push(own);
        i += header;
      } else if (id.value !== 0x1254C367) {
        if (size.value > left) return [...out, own];
        i += header + size.value;
      } else {
        if (size.value > kMostTags) return [...out, own];
        const tags = await bytesOf(file, i + header, Math.min(size.value, left));
        out.push(own, tags);
        if (size.value > left || hasFlightTag(tags)) return out;
        i += header + size.value;
      }
    }
    return out;
  },
};
// The parts, one after another, in one array.
const joined = (parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  parts.reduce((at, p) => (out.set(p, at), at + p.length), 0);
  return out;
};

// The smallest picture of the kind that holds `note` (its chunk or
// block as the file has it, or none): what the program reads the
// flight from, its damage and all, without the frames.
function pictureOf(kind, head, note) {
  const none = new Uint8Array(0);
  // Each ends where its format ends, so that one without a note reads
  // as whole: a PNG's IEND, a GIF's trailer, a RIFF as long as its note.
  const iend = new Uint8Array([0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82]);
  if (kind === 'PNG') return joined([head.subarray(0, 8), note || none, iend]);
  if (kind === 'GIF') {
    const screen = head.slice(0, 13);
    screen[10] = 0;  // no colour table
    return joined([screen, note || none, new Uint8Array([0x3B])]);
  }
  const chunk = note || none;
  const pad = new Uint8Array(chunk.length & 1);  // a chunk of odd length is padded
  const riff = head.slice(0, 12);
  new DataView(riff.buffer).setUint32(4, 4 + chunk.length + pad.length, true);
  return joined([riff, chunk, pad]);
}

// The bytes the program is to read a flight from: a key script whole, a
// picture as far as its note; or the notice when the file cannot be one.
async function flightFile(file, name) {
  const given = 'give a picture plasmascape wrote, or a key script';
  // In the native program's words, but for what to do next.
  const named = kPictures.find((p) => p.extension && p.extension.test(name));
  if (file.size === 0) {
    return { refused: named ? `${name}: an empty file, not a ${named.kind}; ${given}` : `${name} is empty; ${given}` };
  }
  const head = await bytesOf(file, 0, 16);
  const picture = kPictures.find((p) => p.is(head));
  if (file.size > kMaxFlightFile) {
    return { refused: picture ? `${name}: a picture larger than 256 MiB, too large to read its flight from; open a smaller picture of the flight`
      : `${name}: larger than 256 MiB, not a key script; ${given}` };
  }
  // A picture is read as what its bytes say, whatever its name.
  if (named && !picture) {
    return { refused: `${name}: not a ${named.kind} (its first bytes are not a ${named.kind}'s); ${given}` };
  }
  if (!picture) return { bytes: await bytesOf(file, 0, file.size), kind: null };
  if (videoFlight[picture.kind]) return { bytes: joined(await videoFlight[picture.kind](file, blocks(file, 1 << 16))), kind: picture.kind };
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
