// A flight packed for an address: what Share writes after #keys=, and
// what the page reads there besides a key script's text. It is the one
// definition of the form; the page and its tests load this file.
//
//   ~ then base64url (RFC 4648 section 5, no padding) of
//     1 byte      the form's version, 1
//     varint      N, the length of the body in bytes
//     4 bytes     the body's CRC-32 (as PNG and zlib have it), big-endian
//     N bytes     the body: raw deflate (RFC 1951) of
//                   varint  the seed
//                   varint  E, the number of key events
//                   E varints  each event's pass less the one before's
//                              (the first's less 0)
//                   E bytes    each event's scan-code byte
//
// Varints are LEB128: seven bits a byte, low first, the high bit set on
// all but the last. The passes and the bytes go apart because each
// stream repeats itself (a key's break code follows its make code), which
// deflate packs best. The length and the CRC tell a link that lost its
// end (cut), one with more after it (something joined on), and one
// changed on the way, before any of it is flown. Blanks (spaces, tabs,
// line breaks) that a chat app or an editor put in are not the link's and
// are dropped first.
'use strict';

const FlightLink = (() => {
  const kMark = '~';
  const kVersion = 1;
  const kAlphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';

  let crcTable = null;
  function crc32(bytes) {
    if (!crcTable) {
      crcTable = new Uint32Array(256);
      for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
        crcTable[n] = c >>> 0;
      }
    }
    let c = 0xFFFFFFFF;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }

  function pushVarint(out, v) {
    while (v >= 0x80) {
      out.push((v % 0x80) | 0x80);
      v = Math.floor(v / 0x80);
    }
    out.push(v);
  }
  // The varint at `at.i` of `bytes`, or -1 when it runs off the end or
  // past 32 bits.
  function readVarint(bytes, at) {
    let v = 0;
    for (let shift = 0; shift < 35; shift += 7) {
      if (at.i >= bytes.length) return -1;
      const b = bytes[at.i++];
      v += (b & 0x7F) * 2 ** shift;
      if (!(b & 0x80)) return v <= 0xFFFFFFFF ? v : -1;
    }
    return -1;
  }

  async function through(bytes, stream) {
    const out = new Response(new Blob([bytes]).stream().pipeThrough(stream));
    return new Uint8Array(await out.arrayBuffer());
  }

  function base64url(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 3) {
      const n = (bytes[i] << 16) | ((bytes[i + 1] || 0) << 8) | (bytes[i + 2] || 0);
      const chars = Math.min(4, Math.ceil(((bytes.length - i) * 8) / 6));
      for (let k = 0; k < chars; ++k) s += kAlphabet[(n >> (18 - 6 * k)) & 63];
    }
    return s;
  }
  // The bytes of base64url text whose every character is of the alphabet.
  function unbase64url(s) {
    const out = new Uint8Array(Math.floor((s.length * 6) / 8));
    let bits = 0, value = 0, o = 0;
    for (const ch of s) {
      value = (value << 6) | kAlphabet.indexOf(ch);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out[o++] = (value >> bits) & 0xFF;
      }
    }
    return out;
  }
  // Characters of base64url that `n` bytes take.
  const charsOf = (n) => Math.ceil((n * 8) / 6);

  // The packed text of a flight: `seed` and `events`, [pass, byte] pairs
  // in the order delivered.
  async function pack(seed, events) {
    const raw = [];
    pushVarint(raw, seed);
    pushVarint(raw, events.length);
    let pass = 0;
    for (const [p] of events) {
      pushVarint(raw, p - pass);
      pass = p;
    }
    for (const [, b] of events) raw.push(b);
    const body = await through(new Uint8Array(raw), new CompressionStream('deflate-raw'));
    const head = [kVersion];
    pushVarint(head, body.length);
    const crc = crc32(body);
    head.push(crc >>> 24, (crc >>> 16) & 0xFF, (crc >>> 8) & 0xFF, crc & 0xFF);
    const all = new Uint8Array(head.length + body.length);
    all.set(head);
    all.set(body, head.length);
    return kMark + base64url(all);
  }

  const isPacked = (text) => text.startsWith(kMark);

  // What went wrong with a link, in a notice's words.
  class Refused extends Error {}
  const cut = (have, want) => new Refused(
    `this link was cut: it has ${have} of its ${want} characters; ask for it again, or for the picture of the flight`);
  const altered = (what) => new Refused(`this link was changed on the way (${what}); ask for it again`);

  // The flight of packed `text`: { seed, events }; a Refused error that
  // says what became of the link otherwise.
  async function unpack(text) {
    const s = text.slice(kMark.length).replace(/[\s]/g, '');
    const stranger = [...s].find((ch) => !kAlphabet.includes(ch));
    if (stranger !== undefined) {
      throw altered(`it has a '${stranger}', which no link of a flight has`);
    }
    const all = unbase64url(s);
    if (s.length < charsOf(7)) throw cut(s.length, 'at least ' + charsOf(7));
    if (all[0] !== kVersion) throw altered('it is of no version this page reads');
    const at = { i: 1 };
    const length = readVarint(all, at);
    if (length < 0) throw altered('its length is no number');
    const bodyAt = at.i + 4;
    const want = charsOf(bodyAt + length);
    if (s.length < want) throw cut(s.length, want);
    if (s.length > want) {
      throw new Refused(`this link has ${s.length - want} characters more than its flight, ` +
        'joined to its end on the way; ask for it again');
    }
    // The last character's bits past the bytes are 0 in a link written.
    if (base64url(all) !== s) throw altered('its last character is not one a link ends with');
    const crc = ((all[at.i] << 24) | (all[at.i + 1] << 16) | (all[at.i + 2] << 8) | all[at.i + 3]) >>> 0;
    const body = all.subarray(bodyAt, bodyAt + length);
    if (crc32(body) !== crc) throw altered('its check does not match');
    let raw;
    try {
      raw = await through(body, new DecompressionStream('deflate-raw'));
    } catch {
      throw altered('its flight cannot be unpacked');
    }
    const r = { i: 0 };
    const seed = readVarint(raw, r);
    const count = readVarint(raw, r);
    if (seed < 0 || seed > 65535 || count < 0 || raw.length - r.i < count) throw altered('its flight is not whole');
    const passes = [];
    let pass = 0;
    for (let k = 0; k < count; ++k) {
      const d = readVarint(raw, r);
      if (d < 0 || pass + d > 0xFFFFFFFF) throw altered('its flight is not whole');
      pass += d;
      passes.push(pass);
    }
    if (raw.length - r.i !== count) throw altered('its flight is not whole');
    return { seed, events: passes.map((p, k) => [p, raw[r.i + k]]) };
  }

  // The key script of a flight, as the program reads it.
  function script({ seed, events }) {
    const lines = [`seed ${seed}`];
    for (const [p, b] of events) lines.push(`${p} byte 0x${b.toString(16).toUpperCase().padStart(2, '0')}`);
    return lines.join('\n') + '\n';
  }

  return { pack, unpack, isPacked, script, Refused };
})();
