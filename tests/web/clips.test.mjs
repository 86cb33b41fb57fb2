// The page's clips after the fact and its flights from files: Save last
// 10 s against the native replay of the same flight, and a screenshot the
// page saved, opened again (picker, keyboard, drop), flying its flight.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import {
  firstDifference, hook, missingFirefox, nativeBin, nativeWords, readIndexedPng, shareBrowser, shareFirefox, sourceDir, videoMemory,
  waitForRetraces,
} from './harness.mjs';

const shared = shareBrowser();
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plasmascape-clips-'));
after(() => fs.rmSync(dir, { recursive: true, force: true }));

const openIn = (query) => shared.openIn({ acceptDownloads: true }, query);

// The last frame shown by the native headless replay of `keys` (a key
// script or a picture that carries its flight): its file, or its pixels.
function nativeEndFile(keys) {
  const dump = path.join(dir, `dump-${path.basename(keys)}`);
  execFileSync(nativeBin, ['--headless', '--keys', keys, '--dump', dump]);
  const frames = fs.readdirSync(dump).sort();
  return path.join(dump, frames[frames.length - 1]);
}
const nativeEnd = (keys) => readIndexedPng(nativeEndFile(keys)).pixels;
const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

// Drops a file of `bytes` named `name` on the landscape.
function drop(page, name, bytes) {
  return page.evaluate(([n, b]) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(b)], n));
    document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, [name, [...bytes]]);
}

const word = (args, name) => Number(args.find((a) => a.startsWith(`${name}=`)).slice(name.length + 1));

describe('the bar', () => {
  test('Save last 10 s and Open flight look as the other buttons, labels on one line; at 844 x 390 the bar is one row', async () => {
    const sizes = [
      ['phone, portrait', { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true }, false],
      ['phone, landscape', { viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true }, true],
      ['window', { viewport: { width: 844, height: 390 } }, true],
    ];
    for (const [label, options, oneRow] of sizes) {
      const context = await shared.browser.newContext(options);
      const page = await context.newPage();
      await page.goto(`${shared.server.url}?seed=1`);
      await page.waitForFunction(() => window.plasmascapeTest.ready());
      const bar = await page.evaluate(() => {
        const look = (e) => {
          const c = getComputedStyle(e);
          return [c.font, c.color, c.backgroundColor, c.border, c.borderRadius, c.padding].join(' | ');
        };
        const clip = document.getElementById('clip');
        const ours = ['last', 'open'].map((id) => document.getElementById(id));
        const items = [...document.querySelectorAll('#bar > :not([hidden])')].map((e) => e.getBoundingClientRect());
        return {
          looks: ours.map((e) => look(e) === look(clip)),
          heights: ours.map((e) => e.getBoundingClientRect().height - clip.getBoundingClientRect().height),
          inside: ours.every((e) => e.getBoundingClientRect().right <= innerWidth && e.getBoundingClientRect().bottom <= innerHeight),
          oneRow: Math.max(...items.map((b) => b.top)) < Math.min(...items.map((b) => b.bottom)),
          overflow: document.getElementById('bar').scrollWidth - document.getElementById('bar').clientWidth,
        };
      });
      assert.deepEqual(bar.looks, [true, true], `${label}: not the look of Record clip`);
      assert.deepEqual(bar.heights, [0, 0], `${label}: a label wraps`);
      assert.ok(bar.inside, `${label}: off the screen`);
      assert.equal(bar.overflow, 0, `${label}: the bar scrolls`);
      if (oneRow) assert.ok(bar.oneRow, `${label}: the bar wraps`);
      await context.close();
    }
  });
});

describe('Save last 10 s', () => {
  test('the clip is the native replay of the flight kept so far, byte for byte, of the kind chosen, and the flight never waits', async () => {
    // Space held from the first pass: every frame differs from the last.
    const page = await openIn(`?seed=42&keys=${encodeURIComponent('0 down SPACE')}`);
    await page.keyboard.press('Enter');
    // A flight shorter than 10 s is clipped from its start; a longer one,
    // its last 700 passes, of the kind and at the width chosen for clips.
    let byKeyboard = true;
    for (const [after, from, kind] of [[150, (a, b) => a === 0 && b >= 149, 'gif-2'],
      [780, (a, b) => b - a === 699 && a > 0, 'gif-1'], [800, (a, b) => b - a === 699 && a > 0, 'webp-1']]) {
      const type = kind.split('-')[0];
      await page.selectOption('#clip-kind', kind);
      await page.focus('#screen');
      await waitForRetraces(page, after);
      const download = page.waitForEvent('download');
      const start = { passes: await hook(page, 'retraces'), at: Date.now() };
      if (byKeyboard) {
        byKeyboard = false;
        // From the keyboard: Tab from the landscape to the button, Space.
        for (let i = 0; i < 14 && await page.evaluate(() => document.activeElement.id) !== 'last'; ++i) {
          await page.keyboard.press('Tab');
        }
        assert.equal(await page.evaluate(() => document.activeElement.id), 'last');
        await page.keyboard.press('Space');
      } else {
        await page.click('#last');
      }
      assert.match(await hook(page, 'notice'), /^\u25CF SAVING the last 10 s/);
      const saved = await download;
      const end = await hook(page, 'retraces');
      const passes = end - start.passes;
      const expected = ((Date.now() - start.at) / 1000) * 70.086;
      assert.ok(passes >= 0.85 * expected - 3, `${passes} passes while the clip was made, not about ${expected}`);
      assert.match(await hook(page, 'notice'), new RegExp(`^Saved plasmascape-42-\\d+\\.${type}`));

      const args = await hook(page, 'lastReplay');
      const [first, last] = [word(args, 'from'), word(args, 'to')];
      assert.ok(from(first, last) && last >= start.passes - 1 && last < end,
        `passes ${first}..${last}, pressed between passes ${start.passes} and ${end}`);
      assert.equal(saved.suggestedFilename(), `plasmascape-42-${last}.${type}`);
      const flight = path.join(dir, 'flight.txt');
      fs.writeFileSync(flight, await hook(page, 'flightScript'));
      const want = path.join(dir, `want.${type}`);
      execFileSync(nativeBin, ['--headless', '--keys', flight, '--clip', want, '--from', String(first),
        '--to', String(last), '--frames', String(last + 1), '--clip-scale', kind.slice(-1)]);
      assert.ok(fs.readFileSync(await saved.path()).equals(fs.readFileSync(want)),
        `the clip of passes ${first}..${last} is not the native one`);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('once the flight has ended, it saves the flight up to its last frame', async () => {
    const page = await openIn(`?seed=9&keys=${encodeURIComponent('0 down SPACE\n200 down ESC')}`);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.plasmascapeTest.exitStatus() === 0, { timeout: 20000 });
    const download = page.waitForEvent('download');
    await page.click('#last');
    const saved = await download;
    const args = await hook(page, 'lastReplay');
    const [first, last] = [word(args, 'from'), word(args, 'to')];
    assert.ok(first === 0 && last >= 200, `passes ${first}..${last}`);
    assert.match(await hook(page, 'notice'), /^Saved plasmascape-9-\d+\.gif: the flight from its start/);
    const flight = path.join(dir, 'ended.txt');
    fs.writeFileSync(flight, await hook(page, 'flightScript'));
    const want = path.join(dir, 'ended.gif');
    execFileSync(nativeBin, ['--headless', '--keys', flight, '--gif', want, '--from', '0', '--to', String(last),
      '--frames', String(last + 1)]);
    assert.ok(fs.readFileSync(await saved.path()).equals(fs.readFileSync(want)), 'the clip is not the native one');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('before the flight there is nothing to save', async () => {
    const page = await openIn('?seed=3');
    await page.click('#last');
    assert.equal(await hook(page, 'notice'), 'Save last 10 s: fly first');
    await page.context().close();
  });
});

describe('Open flight', () => {
  test('a screenshot the page saved flies its flight again; a picture without one, or damaged, is one notice', async () => {
    const script = 'seed 9\n0 down SPACE\n30 up SPACE\n35 down Q\n60 up Q\n62 down W\n80 up W';
    const page = await openIn(`#keys=${encodeURIComponent(script)}`);
    await page.keyboard.press('Enter');
    await waitForRetraces(page, 120);
    const download = page.waitForEvent('download');
    await page.click('#screenshot');
    const shot = path.join(dir, 'shot.png');
    await (await download).saveAs(shot);
    const shown = readIndexedPng(shot).pixels;
    // The native replay of the picture ends on the frame it shows.
    assert.equal(firstDifference(nativeEnd(shot), shown), -1, 'the native replay of the screenshot ends elsewhere');

    // Opened with the picker, from the keyboard (Enter on Open flight opens
    // it): the page flies it to its end.
    await page.focus('#open');
    await page.evaluate(() => {
      window.picked = 0;
      document.getElementById('open-file').addEventListener('click', () => ++window.picked);
    });
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => window.picked), 1, 'Enter on Open flight opened no picker');
    await page.setInputFiles('#open-file', shot);
    await page.waitForFunction(() => window.plasmascapeTest.exitStatus() === 0, null, { timeout: 20000 });
    assert.equal(await hook(page, 'seed'), 9);
    assert.equal(firstDifference(await videoMemory(page), shown), -1, 'the flight opened ends elsewhere');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');

    // A picture without a flight (the height map), and one whose flight is
    // damaged: a notice each, and the flight on screen goes on.
    const map = path.join(dir, 'map.png');
    execFileSync(nativeBin, ['--seed', '9', '--export-heightmap', map]);
    const damaged = Buffer.from(fs.readFileSync(shot));
    damaged[damaged.indexOf('zTXt') + 40] ^= 0x55;
    await page.click('#again');
    await waitForRetraces(page, 10);
    for (const [name, bytes, said] of [
      ['map.png', fs.readFileSync(map), /^Open flight: map\.png: a PNG without a flight in it; give a picture plasmascape wrote, or a key script$/],
      ['damaged.png', damaged, /^Open flight: damaged\.png: the flight in this PNG is damaged; /],
      ['notes.txt', Buffer.from('seed 9\n0 sideways Q\n'), /^Open flight: notes\.txt: line 2: /],
      // Named like a picture, it is refused as what it is, in the native
      // program's words.
      ['empty.png', Buffer.alloc(0), 'native'],
      ['notes.png', Buffer.from('seed 9\n'), 'native'],
      // An empty key script flies nothing: the page says so.
      ['empty.txt', Buffer.alloc(0), /^Open flight: empty\.txt is empty; give a picture plasmascape wrote, or a key script$/],
    ]) {
      if (said === 'native') fs.writeFileSync(path.join(dir, name), bytes);
      const before = await hook(page, 'retraces');
      await drop(page, name, bytes);
      await page.waitForFunction((n) => window.plasmascapeTest.notice().startsWith(`Open flight: ${n}`), name);
      if (said === 'native') {
        assert.equal(await hook(page, 'notice'), `Open flight: ${nativeWords(dir, name)}`);
      } else {
        assert.match(await hook(page, 'notice'), said);
      }
      await waitForRetraces(page, before + 2);
      assert.equal(await hook(page, 'exitStatus'), undefined, `${name}: the flight on screen stopped`);
    }
    // A file over the limit is refused by its size, before it is read (a
    // sparse file: its 300 MB are never there).
    const big = path.join(dir, 'big.png');
    fs.writeFileSync(big, fs.readFileSync(shot));
    fs.truncateSync(big, 300 * 1024 * 1024);
    const before = await hook(page, 'retraces');
    await page.setInputFiles('#open-file', big);
    await page.waitForFunction(() => window.plasmascapeTest.notice().startsWith('Open flight: big.png'));
    assert.equal(await hook(page, 'notice'), 'Open flight: big.png: a picture larger than 256 MiB, too large to read its ' +
      'flight from; open a smaller picture of the flight');
    await waitForRetraces(page, before + 2);
    assert.equal(await hook(page, 'exitStatus'), undefined, 'the flight on screen stopped');
    fs.rmSync(big);

    // And the screenshot dropped flies it, read as what its bytes say
    // whatever its name, as the native program reads it.
    await drop(page, 'shot.gif', fs.readFileSync(shot));
    await page.waitForFunction(() => window.plasmascapeTest.notice().startsWith('Flying shot.gif'));
    await page.waitForFunction(() => window.plasmascapeTest.exitStatus() === 0, null, { timeout: 20000 });
    assert.equal(firstDifference(await videoMemory(page), shown), -1, 'the dropped flight ends elsewhere');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

// Every kind of file that carries a flight, opened in the page, flies to
// the file's own frame: the page's Screenshot, Record clip and Save last,
// and the headless binary's --screenshot and --gif. A screenshot's is the
// frame the last pass of its replay draws, which --screenshot writes and no
// pass shows; a clip's is its last, the last its replay shows (to a dump,
// as to a clip), which tests/support/clip_check.py holds to the clip's own
// where Pillow is there. The page's
// saves are caught before they are downloaded (Firefox's downloads panel
// would take the focus), so that one body serves both browsers.
async function until(page, check, ms = 30000) {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) {
    if (await page.evaluate(check)) return;
  }
  throw new Error(`waited ${ms} ms for ${check}`);
}
async function fliesEveryKind(page, label) {
  await page.evaluate(() => {
    window.saved = [];
    HTMLAnchorElement.prototype.click = function () {
      const name = this.download;
      fetch(this.href).then((r) => r.arrayBuffer()).then((b) => window.saved.push({ name, bytes: [...new Uint8Array(b)] }));
    };
  });
  await page.keyboard.press('Enter');
  // Space is held throughout: every frame differs from the one before.
  const press = async (id, passes, count) => {
    await until(page, `window.plasmascapeTest.retraces() >= ${passes}`);
    await page.click(`#${id}`);
    await until(page, `window.saved.length >= ${count}`);
  };
  await until(page, 'window.plasmascapeTest.retraces() >= 40');
  await page.click('#clip');
  await press('clip', 90, 1);
  await press('screenshot', 110, 2);
  await press('last', 130, 3);
  const files = (await page.evaluate(() => window.saved)).map(({ name, bytes }) => [name, Buffer.from(bytes)]);
  const script = path.join(dir, `${label}-native.txt`);
  fs.writeFileSync(script, 'seed 7\n0 down SPACE\n150 down ESC\n');
  const shot = path.join(dir, `${label}-native.png`);
  const gif = path.join(dir, `${label}-native.gif`);
  execFileSync(nativeBin, ['--headless', '--keys', script, '--screenshot', shot, '--gif', gif, '--from', '100']);
  files.push(['native.png', fs.readFileSync(shot)], ['native.gif', fs.readFileSync(gif)]);
  for (const [name, bytes] of files) {
    const file = path.join(dir, `${label}-${name}`);
    fs.writeFileSync(file, bytes);
    let frame;
    if (name.endsWith('.png')) {
      frame = readIndexedPng(file).pixels;
      const want = path.join(dir, `${label}-want-${name}`);
      execFileSync(nativeBin, ['--headless', '--keys', file, '--screenshot', want]);
      assert.equal(firstDifference(readIndexedPng(want).pixels, frame), -1, `${name}: the native replay`);
    } else {
      const last = nativeEndFile(file);
      frame = readIndexedPng(last).pixels;
      const check = spawnSync(python, [path.join(sourceDir, 'tests/support/clip_check.py'), '--last', file, last], { encoding: 'utf8' });
      if (check.status !== 77 || process.env.CI) assert.equal(check.status, 0, `${name}: ${check.stdout}${check.stderr}`);
    }
    await drop(page, name, bytes);
    await until(page, `window.plasmascapeTest.notice() === 'Flying ${name}: the flight it carries.'`);
    await until(page, 'window.plasmascapeTest.exitStatus() === 0');
    const end = Buffer.from(await page.evaluate(() => window.plasmascapeTest.videoMemory()));
    let differ = 0;
    for (let i = 0; i < end.length; ++i) if (end[i] !== frame[i]) ++differ;
    assert.equal(differ, 0, `${label}: ${name} flown in the page ends on another frame`);
  }
  assert.deepEqual(page.errors, []);
}

describe('every file that carries a flight', () => {
  test('flies to its own frame in Chromium', async () => {
    const page = await openIn(`?seed=7&keys=${encodeURIComponent('0 down SPACE')}`);
    await fliesEveryKind(page, 'chromium');
    await page.context().close();
  });
});

// Firefox: the worker given the compiled module, the clip and a dropped
// file as in Chromium. Its downloads open a panel that takes the focus,
// so the page's saves are caught before they are downloaded.
const noFirefox = missingFirefox();
describe('Firefox', { skip: noFirefox ? `missing ${noFirefox}` : false }, () => {
  const firefox = shareFirefox();

  test('Save last 10 s is the native clip; the clip dropped on the page flies to its last frame', async () => {
    const page = await firefox.openIn(`?seed=7&keys=${encodeURIComponent('0 down SPACE\n50 up SPACE\n60 down P')}`);
    await page.evaluate(() => {
      window.saved = [];
      HTMLAnchorElement.prototype.click = function () {
        const name = this.download;
        fetch(this.href).then((r) => r.arrayBuffer()).then((b) => window.saved.push({ name, bytes: [...new Uint8Array(b)] }));
      };
    });
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.plasmascapeTest.retraces() >= 100, { timeout: 20000 });
    await page.click('#last');
    await page.waitForFunction(() => window.saved.length === 1, { timeout: 20000 });
    const [{ name, bytes }] = await page.evaluate(() => window.saved);
    const args = await page.evaluate(() => window.plasmascapeTest.lastReplay());
    const last = word(args, 'to');
    assert.equal(name, `plasmascape-7-${last}.gif`);
    const flight = path.join(dir, 'firefox.txt');
    fs.writeFileSync(flight, await page.evaluate(() => window.plasmascapeTest.flightScript()));
    const want = path.join(dir, 'firefox.gif');
    execFileSync(nativeBin, ['--headless', '--keys', flight, '--gif', want, '--from', '0', '--to', String(last),
      '--frames', String(last + 1)]);
    const clip = Buffer.from(bytes);
    assert.ok(clip.equals(fs.readFileSync(want)), 'the clip is not the native one');

    await drop(page, name, clip);
    await page.waitForFunction(() => window.plasmascapeTest.exitStatus() === 0, { timeout: 20000 });
    const end = Buffer.from(await page.evaluate(() => window.plasmascapeTest.videoMemory()));
    assert.equal(firstDifference(end, nativeEnd(want)), -1, 'the clip opened ends elsewhere');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('every file that carries a flight flies to its own frame', async () => {
    const page = await firefox.openIn(`?seed=7&keys=${encodeURIComponent('0 down SPACE')}`);
    await fliesEveryKind(page, 'firefox');
    await page.close();
  });
});
