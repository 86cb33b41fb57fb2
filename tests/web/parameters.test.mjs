// The page's parameters (web/page/parameters.js), under node, over rows
// of the form the build makes from the option table: a row the page has
// never heard of reaches the module from the address as the table's own
// rows do, in the table's order, and the address keeps reading as links
// shared long ago wrote it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = fs.readFileSync(path.join(here, '../../web/page/parameters.js'), 'utf8');
const { argv, files, readAddress, takes } = await import(`data:text/javascript,${encodeURIComponent(source)}`);

// The table's rows of today (seed, keys, clip) with two new ones the
// address gives: a number (speed) and a flag (loud).
const rows = {
  seed: { kind: 'number', lo: 0, hi: 65535, value: 'N', address: true },
  speed: { kind: 'number', lo: 1, hi: 9, value: 'N', address: true },
  loud: { kind: 'flag', address: true },
  keys: { kind: 'file', value: 'SCRIPT', address: true, script: true },
  clip: { kind: 'file', value: 'FILE' },
};

test('an address gives the module one word a parameter, in the table\'s order, a file\'s text in a file of its own', () => {
  for (const [search, hash, args, written] of [
    // The new rows go through as the old ones do.
    ['?seed=5&speed=3', '#keys=0 down a;1 up a', ['seed=5', 'speed=3', 'keys=?keys='], { '?keys=': '0 down a\n1 up a' }],
    ['?loud', '', ['loud'], {}],
    // The table's order, whatever the address's: twice is found for the
    // first row given twice, as the command line finds it.
    ['?keys=x&speed=2&seed=1', '#seed=2', ['seed=1', 'seed=2', 'speed=2', 'keys=?keys='], { '?keys=': 'x' }],
    // A '+' is a space in a file's text only; an encoded ';' stays one; a
    // value that is no percent-encoding is kept as given.
    ['?seed=+5&keys=0+down+a%3Bb;1%20up%20a', '', ['seed=+5', 'keys=?keys='], { '?keys=': '0 down a;b\n1 up a' }],
    ['?seed=%E0%A4%A', '', ['seed=%E0%A4%A'], {}],
    ['', '', [], {}],
  ]) {
    const flight = readAddress(rows, search, hash);
    assert.deepEqual(argv(rows, flight), args, `${search}${hash}`);
    assert.deepEqual(files(rows, flight), written, `${search}${hash}`);
  }
});

test('a parameter the address does not give is unknown, a row of the buttons\' own too', () => {
  assert.deepEqual(readAddress(rows, '?clip=a.gif&seed=1', '#x'), { unknown: ['clip', 'x'] });
});

test('a flight opened from a file is the key script\'s, and the page says what its address takes', () => {
  assert.deepEqual(argv(rows, { values: {}, file: { name: 'f.png' } }), ['keys=f.png']);
  assert.equal(takes(rows), '?seed=N, ?speed=N, ?loud and ?keys=SCRIPT');
  assert.equal(takes({ seed: rows.seed, keys: rows.keys }), '?seed=N and ?keys=SCRIPT');
});
