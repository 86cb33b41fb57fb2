// The packed flight of the page's links (web/flight_link.js), under node:
// every flight comes back as it went, whatever its numbers, and what a
// link lost or gained on the way is told, never flown.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const here = path.dirname(fileURLToPath(import.meta.url));
const context = vm.createContext({ CompressionStream, DecompressionStream, Blob, Response });
vm.runInContext(`${fs.readFileSync(path.join(here, '../../web/flight_link.js'), 'utf8')}\nthis.FlightLink = FlightLink;`, context);
const { FlightLink } = context;

test('a flight comes back as it went: no keys, every byte, the largest seed and passes', async () => {
  const every = [...Array(256).keys()].map((b) => [b * 3, b]);
  for (const [label, seed, events] of [
    ['no keys', 0, []],
    ['every byte', 65535, every],
    ['one pass, many keys', 9, [[5, 0x39], [5, 0xB9], [5, 0xE0], [5, 0x48]]],
    ['passes past 28 bits', 1, [[0, 0x10], [2 ** 28 + 5, 0x90], [0xFFFFFFFF, 0x01]]],
  ]) {
    const packed = await FlightLink.pack(seed, events);
    assert.match(packed, /^~[A-Za-z0-9_-]+$/, label);
    const back = await FlightLink.unpack(packed);
    assert.equal(back.seed, seed, label);
    assert.equal(JSON.stringify(back.events), JSON.stringify(events), label);
  }
  assert.equal(FlightLink.script({ seed: 3, events: [[0, 0x39], [12, 0xB9]] }), 'seed 3\n0 byte 0x39\n12 byte 0xB9\n');
});

test('a link cut anywhere, lengthened or changed in any character is refused', async () => {
  const events = [];
  for (let p = 0; p < 2000; p += 7) events.push([p, 0x10 + (p % 5)], [p + 3, 0x90 + (p % 5)]);
  const packed = await FlightLink.pack(4321, events);
  const refused = async (text) => {
    await assert.rejects(FlightLink.unpack(text), (e) => e instanceof FlightLink.Refused, text.slice(0, 40));
  };
  for (let n = 1; n < packed.length; ++n) await refused(packed.slice(0, n));
  await refused(`${packed}A`);
  await refused(`${packed}${packed.slice(1)}`);
  for (let i = 1; i < packed.length; ++i) {
    await refused(packed.slice(0, i) + (packed[i] === 'A' ? 'B' : 'A') + packed.slice(i + 1));
  }
  // Blanks are not the link's: it still flies.
  const spaced = `${packed.slice(0, 9)}\n ${packed.slice(9, 30)}\r\n\t${packed.slice(30)}`;
  assert.equal((await FlightLink.unpack(spaced)).events.length, events.length);
});
