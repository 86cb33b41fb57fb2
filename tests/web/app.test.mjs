// The page as a person uses it: on a phone with touch, with the on-screen
// keys, a gamepad, the bar's actions, shared links, offline, and the
// messages it shows when something is wrong.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

import {
  firstDifference, hold, hook, launch, nativeBin, serve, showsTheFrame, nativeFrames, readIndexedPng, shareBrowser, sourceDir, videoMemory,
  waitForRetraces, waitUntilReady, webDir,
} from './harness.mjs';

const shots = fs.mkdtempSync(path.join(os.tmpdir(), 'plasmascape-page-'));

const shared = shareBrowser();

const phone = { width: 390, height: 844 };

// A page in a context of its own (a phone's, with `device`), loaded up to
// the program's key list.
const openIn = (options, query = '') => shared.openIn(options, query);

const openPhone = (size, query) =>
  openIn({ viewport: size, deviceScaleFactor: 3, isMobile: true, hasTouch: true }, query);

// A tap on the frame: the key that starts the flight.
async function tapFrame(page) {
  const b = await page.locator('#screen').boundingBox();
  await page.touchscreen.tap(b.x + b.width / 2, b.y + b.height / 2);
}

const box = (page, selector) => page.locator(selector).boundingBox();

const overlap = (a, b) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// Fingers down on the controls named (by key), held `ms`, then lifted.
async function touchHold(page, keys, ms) {
  const cdp = await page.context().newCDPSession(page);
  const points = [];
  for (const [i, k] of keys.entries()) {
    const b = await box(page, `button[data-code="${k}"]`);
    points.push({ x: b.x + b.width / 2, y: b.y + b.height / 2, id: i + 1 });
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points });
  await page.waitForTimeout(ms);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

// One finger going down at the first point, sliding through the others
// (a pass apart), lifted at the end.
async function slide(page, points) {
  const cdp = await page.context().newCDPSession(page);
  const at = ([x, y]) => ({ touchPoints: [{ x, y, id: 1 }] });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', ...at(points[0]) });
  for (const p of points.slice(1)) {
    await page.waitForTimeout(120);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', ...at(p) });
  }
  await page.waitForTimeout(120);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}
const middle = (b) => [b.x + b.width / 2, b.y + b.height / 2];

// The native headless replay of a key script: its last frame.
function nativeLast(script, passes) {
  const frames = nativeFrames([], passes, script);
  return frames[frames.length - 1].pixels;
}

// Waits until the flight has been still (no key held, nothing moving) for
// a few passes after its last event, and returns the pass to replay to.
async function settle(page) {
  await page.waitForTimeout(100);  // the last releases reach their pass
  const script = await hook(page, 'flightScript');
  const last = Math.max(0, ...script.split('\n').map((l) => Number(l.split(' ')[0])).filter(Number.isFinite));
  await waitForRetraces(page, last + 4);
  assert.equal(await hook(page, 'flightScript'), script, 'keys came after the flight settled');
  return script;
}

describe('a phone', () => {
  test('portrait and landscape: eleven keys a finger can hit, none over the frame, every text legible', async () => {
    const codes = ['KeyQ', 'KeyA', 'KeyO', 'KeyP', 'KeyW', 'KeyS', 'KeyK', 'KeyL', 'KeyM', 'Space', 'Escape'];
    for (const [label, size] of [['portrait', phone], ['landscape', { width: 844, height: 390 }]]) {
      const page = await openPhone(size, '?seed=1');
      await tapFrame(page);
      await waitForRetraces(page, 30);
      await page.screenshot({ path: path.join(shots, `phone-${label}.png`) });
      const frame = await box(page, '#screen');
      assert.ok(frame.width > 0.4 * size.width, `${label}: the frame is ${frame.width} wide`);
      assert.ok(Math.abs(frame.width / frame.height - 4 / 3) < 0.02, `${label}: ${JSON.stringify(frame)}`);
      const targets = [...codes.map((c) => `button[data-code="${c}"]`), '#bar button:visible', '#seed'];
      for (const selector of targets) {
        for (const button of await page.locator(selector).all()) {
          const b = await button.boundingBox();
          const what = `${label}: ${selector} ${JSON.stringify(b)}`;
          assert.ok(b && b.width >= 44 && b.height >= 44, `${what} is smaller than 44 x 44`);
          assert.ok(!overlap(b, frame), `${what} covers the frame ${JSON.stringify(frame)}`);
          assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.width <= size.width && b.y + b.height <= size.height,
            `${what} is off the screen`);
        }
      }
      // Each pad has a caption, its name, clear of the keys and the frame.
      const keys = [];
      for (const code of codes) keys.push(await box(page, `button[data-code="${code}"]`));
      for (const caption of await page.locator('.pad-caption').all()) {
        const c = await caption.boundingBox();
        const text = await caption.innerText();
        const what = `${label}: the caption ${JSON.stringify(text)} ${JSON.stringify(c)}`;
        assert.ok(c && c.height > 0 && c.x >= 0 && c.y >= 0 && c.x + c.width <= size.width && c.y + c.height <= size.height,
          `${what} is not on the screen`);
        assert.ok(!overlap(c, frame) && !keys.some((k) => overlap(c, k)), `${what} covers the frame or a key`);
        assert.equal(await page.getByRole('group', { name: text, exact: true }).count(), 1, `${what} names no pad`);
      }
      assert.equal(await page.locator('.pad-caption').count(), 3);
      // A key shows its letter and a word, and is named as it reads.
      for (const code of codes) {
        const shown = (await page.locator(`button[data-code="${code}"]`).innerText()).replace(/\s+/g, ' ').trim();
        assert.match(shown, /^\S+ [a-z]+$/, `${label}: ${code} shows ${JSON.stringify(shown)}`);
        assert.equal(await page.getByRole('button', { name: shown, exact: true }).count(), 1,
          `${label}: no control is named ${JSON.stringify(shown)}`);
      }
      const small = await page.evaluate(() => {
        const found = [];
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const e = n.parentElement;
          if (!n.textContent.trim() || !e.checkVisibility()) continue;
          const px = parseFloat(getComputedStyle(e).fontSize);
          if (px < 12) found.push(`${JSON.stringify(n.textContent.slice(0, 20))} at ${px} px`);
        }
        return found;
      });
      assert.deepEqual(small, [], `${label}: text smaller than 12 px`);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
  });

  test('holding Space turns the mesh; Space and W held together both act, as natively', async () => {
    const page = await openPhone(phone, '?seed=3');
    await tapFrame(page);
    await waitForRetraces(page, 4);
    const still = await videoMemory(page);
    await touchHold(page, ['Space'], 300);
    await page.waitForTimeout(100);
    const turned = await videoMemory(page);
    assert.notEqual(firstDifference(still, turned), -1, 'the Space control did not turn the mesh');
    await page.waitForTimeout(100);
    assert.equal(firstDifference(turned, await videoMemory(page)), -1, 'the mesh went on turning');

    await touchHold(page, ['Space', 'KeyW'], 300);
    const script = await settle(page);
    const downs = script.split('\n').filter((l) => / down (SPACE|W)$/.test(l));
    assert.ok(downs.some((l) => l.endsWith('W')) && downs.filter((l) => l.endsWith('SPACE')).length >= 2,
      `both keys pressed: ${script}`);
    const passes = await hook(page, 'retraces');
    const shown = await videoMemory(page);
    assert.equal(firstDifference(shown, nativeLast(script, passes)), -1,
      `the page's last frame is not the native replay of\n${script}`);
    await page.context().close();
  });
});

describe('a phone, as it loads and as thumbs slide', () => {
  test('nothing moves as the page loads (no layout shift), and the text screen is legible', async () => {
    for (const size of [phone, { width: 844, height: 390 }]) {
      const context = await shared.browser.newContext({ viewport: size, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
      await context.addInitScript(() => {
        window.shifts = [];
        new PerformanceObserver((list) => {
          for (const e of list.getEntries()) window.shifts.push(e.value);
        }).observe({ type: 'layout-shift', buffered: true });
      });
      const page = await context.newPage();
      await page.goto(shared.server.url + '?seed=1');
      await page.waitForFunction(() => window.plasmascapeTest.text().includes('ESC'));
      await page.waitForTimeout(300);
      assert.deepEqual(await page.evaluate(() => window.shifts), [], `${size.width} x ${size.height}: shifts`);
      const px = await page.evaluate(() => parseFloat(getComputedStyle(document.getElementById('text')).fontSize));
      assert.ok(px >= 12, `the text screen's text is ${px} px`);
      await context.close();
    }
  });

  test('a finger slides from key to key: the key under it is down, the one it left comes up', async () => {
    const page = await openPhone(phone, '?seed=3');
    await tapFrame(page);
    await waitForRetraces(page, 4);
    const q = await box(page, 'button[data-code="KeyQ"]');
    const p = await box(page, 'button[data-code="KeyP"]');
    const o = await box(page, 'button[data-code="KeyO"]');
    // Q to P, then down beside O (the pad's empty corner) and onto it.
    await slide(page, [middle(q), middle(p)]);
    await slide(page, [[o.x + o.width / 2, q.y + q.height / 2], middle(o)]);
    const script = await settle(page);
    const events = script.split('\n').filter((l) => /^\d+ (down|up) /.test(l)).map((l) => l.replace(/^\d+ /, ''));
    assert.deepEqual(events, ['down Q', 'up Q', 'down P', 'up P', 'down O', 'up O'], script);
    const passes = await hook(page, 'retraces');
    assert.equal(firstDifference(await videoMemory(page), nativeLast(script, passes)), -1,
      `the page's last frame is not the native replay of\n${script}`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe('a touch screen whose pointer is not coarse', () => {
  test('the on-screen keys appear at the first touch', async () => {
    const page = await openIn({}, '?seed=1');
    assert.equal(await page.isVisible('button[data-code="KeyQ"]'), false);
    await page.evaluate(() => document.getElementById('screen').dispatchEvent(
      new PointerEvent('pointerdown', { pointerType: 'touch', bubbles: true, isPrimary: true })));
    assert.equal(await page.isVisible('button[data-code="KeyQ"]'), true);
    assert.equal(await page.getAttribute('#toggle', 'aria-pressed'), 'true');
    await page.context().close();
  });
});

describe('sharing', () => {
  test('a Share link opened in a new page replays the flight to the same last frame', async () => {
    const page = await openIn({}, '?seed=4321');
    await page.keyboard.press('Enter');
    await waitForRetraces(page, 3);
    // Extended keys send E0h prefixes, whose next byte is no watched key.
    for (const [k, ms] of [['Space', 250], ['KeyW', 200], ['ArrowUp', 60], ['ControlRight', 60], ['KeyO', 150]]) {
      await page.keyboard.down(k);
      await page.waitForTimeout(ms);
      await page.keyboard.up(k);
    }
    const script = await settle(page);
    await page.click('#share');
    const link = await hook(page, 'shareLink');
    // Packed: only characters that no chat app or address bar changes.
    assert.match(link, /#keys=~[A-Za-z0-9_-]+$/);
    assert.match(await hook(page, 'notice'), /^Link copied: it replays this flight\.$/);
    // One writer: the flight's text is what --record writes for it.
    assert.match(script, /byte 0xE0\n/);
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plasmascape-share-'));
    fs.writeFileSync(path.join(dir, 'flight.txt'), script);
    execFileSync(nativeBin, ['--headless', '--keys', path.join(dir, 'flight.txt'), '--record', path.join(dir, 'record.txt')]);
    const record = fs.readFileSync(path.join(dir, 'record.txt'), 'utf8');
    assert.equal(record.slice(0, script.length), script);
    assert.match(record.slice(script.length), /^\d+ down ESC\n$/, 'the replay ends with its own Escape');
    fs.rmSync(dir, { recursive: true, force: true });
    const passes = await hook(page, 'retraces');
    const want = nativeLast(script, passes);
    assert.equal(firstDifference(await videoMemory(page), want), -1, 'the page and the native replay differ');

    const again = await page.context().newPage();
    await again.goto(link);
    await again.waitForFunction(() => window.plasmascapeTest.ready());
    await again.keyboard.press('Enter');
    await waitForRetraces(again, passes);
    assert.equal(await again.evaluate(() => window.plasmascapeTest.seed()), 4321);
    assert.equal(firstDifference(await videoMemory(again), want), -1, 'the shared link replays another flight');
    await page.context().close();
  });

  test('a link cut, lengthened or changed on the way is told, the flight on screen goes on; blanks put in are dropped', async () => {
    const page = await openIn({}, `#keys=${encodeURIComponent('seed 4321\n0 down SPACE\n40 up SPACE\n60 down W\n90 up W')}`);
    await page.keyboard.press('Enter');
    await waitForRetraces(page, 120);
    const link = await hook(page, 'shareLink');
    const packed = new URL(link).hash.slice('#keys='.length);
    const at = Math.floor(packed.length / 2);
    const other = packed[at] === 'A' ? 'B' : 'A';
    for (const [what, hash, said] of [
      ['cut', packed.slice(0, -2), /^Link: this link was cut: it has \d+ of its \d+ characters; ask for it again/],
      ['cut in its head', packed.slice(0, 4), /^Link: this link was cut: /],
      ['lengthened', `${packed}Ab`, /^Link: this link has 2 characters more than its flight, joined to its end on the way; ask for it again$/],
      ['changed', packed.slice(0, at) + other + packed.slice(at + 1), /^Link: this link was changed on the way \(its check does not match\); ask for it again$/],
      ['quoted', `${packed.slice(0, at)}%3E${packed.slice(at)}`, /^Link: this link was changed on the way \(it has a '>', which no link of a flight has\)/],
    ]) {
      const before = await hook(page, 'retraces');
      await page.evaluate((h) => { location.hash = `#keys=${h}`; }, hash);
      await page.waitForFunction(() => window.plasmascapeTest.notice().startsWith('Link: '));
      assert.match(await hook(page, 'notice'), said, what);
      await waitForRetraces(page, before + 5);
      assert.equal(await hook(page, 'exitStatus'), undefined, `${what}: the flight on screen stopped`);
      assert.equal(await hook(page, 'seed'), 4321, `${what}: another flight`);
    }
    // Line breaks and spaces a chat app put in are not the link's.
    const broken = `${packed.slice(0, at)}%0A%20${packed.slice(at)}`;
    const again = await page.context().newPage();
    await again.goto(`${link.slice(0, link.indexOf('#'))}#keys=${broken}`);
    await again.waitForFunction(() => window.plasmascapeTest.ready() && window.plasmascapeTest.seed() === 4321);
    // On a page with no flight yet, the text screen says what became of it.
    await again.goto(`${link.slice(0, link.indexOf('#'))}?seed=2#keys=${packed.slice(0, -1)}`);
    await again.waitForFunction(() => window.plasmascapeTest.text() !== '');
    await again.waitForFunction(() => /^plasmascape: \?keys=: this link was cut: /.test(window.plasmascapeTest.text()));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('a link longer than chat apps keep says its length, and the picture that carries the flight is saved with it', async () => {
    // Keys enough that no packing makes them short: 3,000 bytes in 150
    // passes, none of them a watched key's.
    let x = 7;
    const lines = ['seed 77'];
    for (let i = 0; i < 3000; ++i) {
      x = (x * 75 + 74) % 65537;
      lines.push(`${Math.floor(i / 20)} byte 0x${(0x54 + (x % 44)).toString(16)}`);
    }
    const page = await openIn({ acceptDownloads: true }, `#keys=${encodeURIComponent(lines.join('\n'))}`);
    await page.keyboard.press('Enter');
    await waitForRetraces(page, 160);
    const download = page.waitForEvent('download');
    await page.click('#share');
    const saved = await download;
    const notice = await hook(page, 'notice');
    const link = await hook(page, 'shareLink');
    assert.ok(link.length > 2000, `${link.length} characters`);
    const name = saved.suggestedFilename();
    assert.match(name, /^plasmascape-77-\d+\.png$/);
    assert.equal(notice, `Link copied: ${link.length.toLocaleString('en')} characters, longer than chat apps keep (2,000); ` +
      `send ${name} instead, saved now: it carries the flight, and Open flight flies it.`);
    await page.context().close();
  });

  test('an encoded ; in a script survives: it is part of a comment, not a line break', async () => {
    const script = '# a;b\n0 down space\n5 up space';
    const query = `#seed=12&keys=${encodeURIComponent(script)}`;
    const page = await openIn({}, query);
    await page.keyboard.press('Enter');
    await waitForRetraces(page, 9);
    assert.equal(firstDifference(await videoMemory(page), nativeLast(`seed 12\n${script}`, 9)), -1);
    await page.context().close();
  });
});

describe('a gamepad', () => {
  test('a scripted pad turns the mesh, and its keys are released when it goes', async () => {
    const page = await openIn({}, '?seed=8');
    await page.evaluate(() => {
      const buttons = Array.from({ length: 17 }, () => ({ pressed: false, value: 0 }));
      const pad = { id: 'scripted', index: 0, connected: true, mapping: 'standard', buttons, axes: [0, 0, 0, 0] };
      window.scriptedPad = pad;
      navigator.getGamepads = () => [pad.connected ? pad : null, null, null, null];
      window.dispatchEvent(new Event('gamepadconnected'));
    });
    const press = (button, down) => page.evaluate(([b, d]) => {
      window.scriptedPad.buttons[b] = { pressed: d, value: d ? 1 : 0 };
    }, [button, down]);
    await press(0, true);  // south: answers the key wait
    await waitForRetraces(page, 2);
    await press(0, false);
    await waitForRetraces(page, 6);
    const still = await videoMemory(page);
    await press(0, true);  // south: Space
    await page.waitForTimeout(250);
    await press(0, false);
    await page.waitForTimeout(100);
    const turned = await videoMemory(page);
    assert.notEqual(firstDifference(still, turned), -1, 'the south button did not turn the mesh');
    await page.waitForTimeout(100);
    assert.equal(firstDifference(turned, await videoMemory(page)), -1, 'the mesh went on turning');

    // Held, then unplugged: the key comes up.
    await press(0, true);
    await page.waitForTimeout(150);
    await page.evaluate(() => {
      window.scriptedPad.connected = false;
      window.dispatchEvent(new Event('gamepaddisconnected'));
    });
    await page.waitForTimeout(100);
    const a = await videoMemory(page);
    await page.waitForTimeout(150);
    assert.equal(firstDifference(a, await videoMemory(page)), -1, 'Space stayed down after the pad went');
    assert.match(await hook(page, 'flightScript'), /down SPACE\n\d+ up SPACE\n$/);
    await page.context().close();
  });
});

describe('the bar', () => {
  test('Fly again and New landscape start over without a reload; the seed is shown', async () => {
    const page = await openIn({}, '?seed=77');
    await page.keyboard.press('Enter');
    await waitForRetraces(page, 10);
    const first = await videoMemory(page);
    await page.evaluate(() => { window.notReloaded = true; });
    await page.click('#again');
    await page.waitForFunction(() => window.plasmascapeTest.ready() && window.plasmascapeTest.retraces() >= 10);
    assert.equal(firstDifference(first, await videoMemory(page)), -1, 'Fly again shows another landscape');
    await page.click('#new');
    await page.waitForFunction(() => window.plasmascapeTest.ready() && window.plasmascapeTest.retraces() >= 10);
    const seed = await hook(page, 'seed');
    assert.equal(await page.inputValue('#seed'), String(seed));
    assert.equal(await page.evaluate(() => window.notReloaded), true);
    // A seed typed in flies that landscape.
    await page.fill('#seed', '77');
    await page.press('#seed', 'Enter');
    await page.waitForFunction(() => window.plasmascapeTest.seed() === 77 && window.plasmascapeTest.retraces() >= 10);
    assert.equal(firstDifference(first, await videoMemory(page)), -1);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('Screenshot, Record clip and Height map download the exact pictures', async (t) => {
    const page = await openIn({ acceptDownloads: true }, '?seed=5');
    await page.keyboard.press('Enter');
    await waitForRetraces(page, 6);
    const saved = async (button) => {
      const download = page.waitForEvent('download');
      await page.click(button);
      return (await download).path();
    };

    // The flight holds still: every frame of the clip is the frame on screen.
    await page.click('#clip');
    await page.waitForTimeout(400);
    const clip = await saved('#clip');
    const frame = await saved('#screenshot');
    const png = readIndexedPng(frame);
    assert.equal(firstDifference(png.pixels, await videoMemory(page)), -1, 'the screenshot is not the frame');
    const palette = (await hook(page, 'palette')).map((c) => (c << 2) | (c >> 4));
    assert.deepEqual(Array.from(png.palette), palette);

    const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
    const check = spawnSync(python, [path.join(sourceDir, 'tests/support/clip_check.py'), '--last', clip, frame],
      { encoding: 'utf8' });
    if (check.status === 77 && !process.env.CI) t.diagnostic('the clip is not decoded: Pillow is missing');
    else assert.equal(check.status, 0, check.stdout + check.stderr);

    const map = readIndexedPng(await saved('#heightmap'));
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plasmascape-map-'));
    execFileSync(nativeBin, ['--seed', '5', '--export-heightmap', path.join(dir, 'map.png')]);
    const want = readIndexedPng(path.join(dir, 'map.png'));
    fs.rmSync(dir, { recursive: true, force: true });
    assert.equal(map.width, 150);
    assert.equal(firstDifference(map.pixels, want.pixels), -1, 'the height map is not the native export');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('Escape while a clip records saves the clip and leaves the page ready to fly again', async (t) => {
    const page = await openIn({ acceptDownloads: true }, '?seed=6');
    await page.keyboard.press('Enter');
    await waitForRetraces(page, 6);
    await page.click('#clip');
    await page.waitForTimeout(300);
    const frame = await videoMemory(page);
    const download = page.waitForEvent('download');
    await page.keyboard.down('Escape');  // held until a pass reads it
    await page.waitForTimeout(100);
    await page.keyboard.up('Escape');
    const clip = await (await download).path();
    await page.waitForFunction(() => window.plasmascapeTest.exitStatus() === 0);
    assert.equal(await page.textContent('#hint'), 'Tap to fly again');
    assert.equal(await page.getAttribute('#clip', 'aria-pressed'), 'false');
    assert.equal(await page.textContent('#clip'), 'Record clip');
    assert.match(await hook(page, 'notice'), /^Saved plasmascape-6-\d{8}-\d{6}\.gif/);
    assert.deepEqual(page.errors, []);

    // The flight held still: the clip's last frame is the one on screen.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plasmascape-clip-'));
    const still = path.join(dir, 'still.png');
    execFileSync(nativeBin, ['--headless', '--seed', '6', '--screenshot', still]);
    assert.equal(firstDifference(readIndexedPng(still).pixels, frame), -1, 'the flight moved');
    const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
    const check = spawnSync(python, [path.join(sourceDir, 'tests/support/clip_check.py'), '--last', clip, still],
      { encoding: 'utf8' });
    fs.rmSync(dir, { recursive: true, force: true });
    if (check.status === 77 && !process.env.CI) t.diagnostic('the clip is not decoded: Pillow is missing');
    else assert.equal(check.status, 0, check.stdout + check.stderr);
    await page.context().close();
  });
});

describe('WebP clips', () => {
  // Clips in the pass schedule of a key script: the native frames of the
  // same script are the ones the clip must show.
  const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
  function checkFound(t, clip, script, passes) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plasmascape-webp-'));
    try {
      fs.writeFileSync(path.join(dir, 'keys.txt'), script);
      execFileSync(nativeBin, ['--headless', '--keys', path.join(dir, 'keys.txt'), '--frames', String(passes),
        '--dump', path.join(dir, 'frames')], { stdio: ['ignore', 'ignore', 'inherit'] });
      const check = spawnSync(python, [path.join(sourceDir, 'tests/support/clip_check.py'), '--find', clip,
        path.join(dir, 'frames')], { encoding: 'utf8' });
      if (check.status === 77 && !process.env.CI) t.diagnostic('the clip is not decoded: Pillow is missing');
      else assert.equal(check.status, 0, check.stdout + check.stderr);
      return check.stdout;
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }

  test('the encoder is fetched at the first WebP clip, whose frames are the native ones; offline it still records', async (t) => {
    // Turning all the way: every frame differs, so the clip's frames tell
    // which passes they are.
    const script = 'seed 31\n0 down SPACE\n5000 up SPACE\n';
    const page = await openIn({ acceptDownloads: true }, `#keys=${encodeURIComponent(script)}`);
    const fetched = [];
    page.context().on('request', (r) => fetched.push(new URL(r.url()).pathname));
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.keyboard.press('Enter');
    await waitForRetraces(page, 10);
    assert.deepEqual(fetched.filter((f) => f.includes('webp')), [], 'the encoder came before it was needed');

    await page.selectOption('#clip-kind', 'webp-1');
    await page.click('#clip');
    await page.waitForFunction(() => document.getElementById('clip').getAttribute('aria-pressed') === 'true');
    assert.ok(fetched.some((f) => f.endsWith('/plasmascape-webp.wasm')), fetched.join(' '));
    await page.waitForTimeout(700);
    const download = page.waitForEvent('download');
    await page.click('#clip');
    const saved = await download;
    assert.match(saved.suggestedFilename(), /^plasmascape-31-\d{8}-\d{6}\.webp$/);
    assert.equal(await hook(page, 'notice'), `Saved ${saved.suggestedFilename()}.`);
    const clip = await saved.path();
    assert.equal(fs.readFileSync(clip).subarray(8, 12).toString(), 'WEBP');
    const found = checkFound(t, clip, script, (await hook(page, 'retraces')) + 2);
    const frames = Number((/^(\d+) clip frames/m.exec(found) || [0, 20])[1]);
    assert.ok(frames >= 10, found);
    assert.deepEqual(page.errors, []);

    // The encoder is the service worker's now: offline, a new load records
    // a WebP clip at the default size.
    await page.reload();
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null && window.plasmascapeTest.ready());
    await page.context().setOffline(true);
    await page.reload();
    await page.waitForFunction(() => window.plasmascapeTest.ready() && window.plasmascapeTest.seed() !== null);
    await page.keyboard.press('Enter');
    await waitForRetraces(page, 10);
    await page.selectOption('#clip-kind', 'webp-2');
    await page.click('#clip');
    await page.waitForFunction(() => document.getElementById('clip').getAttribute('aria-pressed') === 'true');
    await page.waitForTimeout(300);
    const offline = page.waitForEvent('download');
    await page.click('#clip');
    const again = await (await offline).path();
    checkFound(t, again, script, (await hook(page, 'retraces')) + 2);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe('nothing lost, nothing stale', () => {
  test('a clip recording when the flight restarts or changes landscape is saved; old notices go', async () => {
    const page = await openIn({ acceptDownloads: true }, '?seed=6');
    await page.keyboard.press('Enter');
    await waitForRetraces(page, 6);
    const names = [];
    for (const button of ['#again', '#new']) {
      const seed = await hook(page, 'seed');
      await page.click('#clip');
      await page.waitForTimeout(200);
      const download = page.waitForEvent('download');
      await page.click(button);
      // Named by the seed and the time, as the window's are; two clips of
      // one landscape never alike.
      const name = (await download).suggestedFilename();
      assert.match(name, new RegExp(`^plasmascape-${seed}-\\d{8}-\\d{6}(-\\d+)?\\.gif$`), button);
      assert.ok(!names.includes(name), `${name} again`);
      names.push(name);
      assert.equal(await hook(page, 'notice'), `Saved ${name}.`, button);
      assert.equal(await page.getAttribute('#clip', 'aria-pressed'), 'false', button);
      assert.equal(await page.textContent('#clip'), 'Record clip', button);
      await page.waitForFunction(() => window.plasmascapeTest.ready() && window.plasmascapeTest.retraces() >= 4);
    }
    // A seed the field cannot take is said in its terms; the flight goes on.
    const seed = await hook(page, 'seed');
    for (const typed of ['abc', '+5', '70000']) {
      await page.fill('#seed', typed);
      await page.press('#seed', 'Enter');
      assert.equal(await hook(page, 'notice'), `Seed: '${typed}' is not a whole number from 0 to 65535`);
      assert.equal(await hook(page, 'seed'), seed);
      assert.equal(await hook(page, 'exitStatus'), undefined);
    }
    // The notice speaks of what is there: a new flight clears it.
    await page.click('#again');
    assert.equal(await hook(page, 'notice'), '');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('Fullscreen shows its state, tells what Escape does in it, and says why it was refused', async () => {
    const page = await openIn({}, '?seed=6');
    await page.keyboard.press('Enter');
    await waitForRetraces(page, 4);
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.getElementById('fullscreen').getAttribute('aria-pressed') === 'true');
    assert.match(await page.textContent('#hint'), /Esc: leave fullscreen, then end the flight$/);
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.getElementById('fullscreen').getAttribute('aria-pressed') === 'false');
    assert.match(await page.textContent('#hint'), /· Esc: end the flight$/);
    await page.evaluate(() => {
      Element.prototype.requestFullscreen = () => Promise.reject(new TypeError('Permissions check failed'));
    });
    await page.click('#fullscreen');
    await page.waitForFunction(() => window.plasmascapeTest.notice() !== '');
    assert.equal(await hook(page, 'notice'),
      'Fullscreen: the browser refused it (Permissions check failed); try again with a click on Fullscreen');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe('the keyboard alone', () => {
  // The element with the focus, by id.
  const focused = (page) => page.evaluate(() => document.activeElement.id);

  test('the landscape has the keys from the start; Tab goes to the bar, whose buttons take Enter and Space', async () => {
    const page = await openIn({ acceptDownloads: true }, '?seed=8');
    assert.equal(await focused(page), 'screen');
    assert.equal(await page.getAttribute('#screen', 'aria-label'), 'the landscape');
    await page.keyboard.press('Enter');
    await waitForRetraces(page, 4);
    await hold(page, 'KeyW', 150);
    assert.match(await page.textContent('#hint'), /Tab: the buttons/);

    // Tab by Tab to Screenshot; Enter on it saves the frame, and no key of
    // the way went to the flight.
    const passes = await hook(page, 'retraces');
    for (let i = 0; i < 12 && await focused(page) !== 'screenshot'; ++i) await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'screenshot');
    assert.match(await page.textContent('#hint'), /Enter or Space: press it/);
    const download = page.waitForEvent('download');
    await page.keyboard.press('Enter');
    assert.match((await download).suggestedFilename(), /^plasmascape-8-\d+\.png$/);
    // The arrow keys go from button to button; Space on one presses it,
    // and turns nothing.
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focused(page), 'fullscreen');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.getElementById('fullscreen').getAttribute('aria-pressed') === 'true');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.getElementById('fullscreen').getAttribute('aria-pressed') === 'false');
    await waitForRetraces(page, passes + 10);
    const script = await hook(page, 'flightScript');
    // (The Enter that answered the key wait comes up in the flight.)
    assert.deepEqual(script.split('\n').filter((l) => /^\d+ (down|up) /.test(l)).map((l) => l.replace(/^\d+ /, '')),
      ['down W', 'up W'], script);

    // Shift+Tab: back to the landscape in one press, as the hint says,
    // from the bar and from the on-screen keys alike.
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'screen');
    await page.click('#toggle');
    await page.focus('button[data-code="KeyM"]');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.code), 'Space');
    assert.match(await page.textContent('#hint'), /Shift\+Tab: back to the landscape/);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'screen');
    await page.click('#toggle');
    // Enter on Fly again gives the landscape the keys at once.
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'again');
    await page.keyboard.press('Enter');
    assert.equal(await focused(page), 'screen');
    await page.waitForFunction(() => window.plasmascapeTest.ready() && window.plasmascapeTest.retraces() >= 4);
    await hold(page, 'Space', 150);
    await page.waitForTimeout(100);
    assert.match(await hook(page, 'flightScript'), /\d+ down SPACE\n\d+ up SPACE\n$/);

    // Escape ends the flight from a button too; then Enter on the
    // landscape flies again, as the hint's tap does.
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'again');
    await hold(page, 'Escape', 100);
    await page.waitForFunction(() => window.plasmascapeTest.exitStatus() === 0);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.textContent('#hint'), 'Tap to fly again');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.plasmascapeTest.ready() && window.plasmascapeTest.retraces() >= 4);
    assert.equal(await hook(page, 'exitStatus'), undefined);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('each control is named as it reads', async () => {
    const page = await openIn({}, '?seed=8');
    const mismatched = await page.evaluate(() => {
      const wrong = [];
      for (const e of document.querySelectorAll('button, input')) {
        const label = e.getAttribute('aria-label');
        const shown = (e.labels && e.labels[0] ? e.labels[0].textContent : e.textContent).replace(/\s+/g, ' ').trim();
        if (label !== null && shown !== '' && !label.startsWith(shown)) wrong.push(`${label} / ${shown}`);
      }
      return wrong;
    });
    assert.deepEqual(mismatched, []);
    await page.context().close();
  });
});

describe('addresses', () => {
  test('a link pasted in, Back and Forward start the flight the address names', async () => {
    const page = await openIn({}, '');
    await page.keyboard.press('Enter');
    await waitForRetraces(page, 3);
    await hold(page, 'Space', 200);
    const script = await settle(page);
    const seed = await hook(page, 'seed');
    const passes = await hook(page, 'retraces');
    const link = await hook(page, 'shareLink');
    const want = nativeLast(script, passes);

    await page.click('#new');
    await page.waitForFunction((s) => window.plasmascapeTest.ready() && window.plasmascapeTest.seed() !== s, seed);
    const other = await hook(page, 'seed');
    // The link pasted into this page's address: its flight, no reload.
    await page.evaluate(() => { window.notReloaded = true; });
    await page.evaluate((l) => { location.href = l; }, link);
    await page.waitForFunction((s) => window.plasmascapeTest.ready() && window.plasmascapeTest.seed() === s, seed);
    await waitForRetraces(page, passes);
    assert.equal(firstDifference(await videoMemory(page), want), -1, 'the link pasted in replays another flight');
    // Back: the seed New landscape drew; Forward: the link's flight again.
    await page.goBack();
    await page.waitForFunction((s) => window.plasmascapeTest.seed() === s, other);
    await page.goForward();
    await page.waitForFunction((s) => window.plasmascapeTest.seed() === s, seed);
    await waitForRetraces(page, passes);
    assert.equal(firstDifference(await videoMemory(page), want), -1, 'Forward replays another flight');
    assert.equal(await page.evaluate(() => window.notReloaded), true);
    // An address the page cannot take is said as at the start.
    await page.evaluate(() => { location.hash = '#speed=3'; });
    await page.waitForFunction(() => window.plasmascapeTest.text().startsWith('plasmascape: the page has no parameter ?speed='));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe('a phone on a plain-http address', () => {
  test('no clipboard, no service worker: Share gives the link in a field, and the frame stays', async () => {
    // A name for 127.0.0.1 that is no secure context, as a phone's LAN address.
    const browser = await launch(['--host-resolver-rules=MAP plasmascape.test 127.0.0.1']);
    const context = await browser.newContext({ viewport: phone, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(shared.server.url.replace('127.0.0.1', 'plasmascape.test') + '?seed=3');
    await page.waitForFunction(() => window.plasmascapeTest.ready() && window.plasmascapeTest.seed() !== null);
    assert.deepEqual(await page.evaluate(() => [window.isSecureContext, !!navigator.clipboard, 'serviceWorker' in navigator]),
      [false, false, false]);
    await tapFrame(page);
    await waitForRetraces(page, 4);
    const frame = await box(page, '#screen');
    await page.tap('#share');
    await page.waitForSelector('#link-field', { state: 'visible' });
    const link = await page.inputValue('#link-field');
    assert.equal(link, await hook(page, 'shareLink'));
    assert.equal(await page.getAttribute('#link', 'hidden'), null);
    assert.match(await page.textContent('#link'), /^Link to this flight/);
    assert.equal(await page.evaluate(() => {
      const f = document.getElementById('link-field');
      return f.value.slice(f.selectionStart, f.selectionEnd);
    }), link, 'the link is not selected to copy');
    assert.deepEqual(await box(page, '#screen'), frame, 'the frame moved');
    assert.deepEqual(errors, []);
    await browser.close();
  });
});

describe('a big screen', () => {
  test('at 2560 x 1440 and pixel ratio 2 the canvas is the frame itself, scaled pixelated by the browser', async () => {
    const page = await openIn({ viewport: { width: 2560, height: 1440 }, deviceScaleFactor: 2 }, '?seed=4242');
    await page.keyboard.press('Enter');
    await waitForRetraces(page, 4);
    const shape = await page.evaluate(() => {
      const c = document.getElementById('canvas');
      const r = c.getBoundingClientRect();
      return { w: c.width, h: c.height, boxW: r.width, boxH: r.height, rendering: getComputedStyle(c).imageRendering };
    });
    assert.deepEqual([shape.w, shape.h, shape.rendering], [320, 200, 'pixelated'], JSON.stringify(shape));
    assert.ok(shape.boxW * 2 > 2560 && Math.abs(shape.boxW / shape.boxH - 4 / 3) < 0.01, JSON.stringify(shape));
    const wrong = await page.evaluate(showsTheFrame);
    assert.equal(wrong, null, wrong);
    await page.context().close();
  });
});

describe('the site', () => {
  test('the folder served holds the page alone, and says what it is to search and link previews', async () => {
    const files = fs.readdirSync(webDir, { recursive: true }).sort();
    for (const f of ['CMakeCache.txt', 'compile_commands.json', 'Makefile', 'CMakeFiles']) {
      assert.ok(!files.includes(f), `${f} is in ${webDir}`);
    }
    const html = fs.readFileSync(path.join(webDir, 'index.html'), 'utf8');
    assert.match(html, /<meta name="description" content="[^"]{50,}">/);
    for (const p of ['og:title', 'og:description', 'og:image']) assert.match(html, new RegExp(`property="${p}" content="[^"]+"`));
    const image = /property="og:image" content="([^"]+)"/.exec(html)[1];
    assert.ok(fs.existsSync(path.join(webDir, image)), `${image} is not in the site`);
  });
});

describe('offline', () => {
  test('once served, the page reloads and flies with the network off, and says nothing is wrong', async () => {
    const page = await openIn({}, '?seed=2');
    const logged = [];
    page.on('console', (m) => { if (m.type() === 'error') logged.push(m.text()); });
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.reload();  // now under the service worker
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null && window.plasmascapeTest.ready());
    await page.context().setOffline(true);
    await page.reload();
    await page.waitForFunction(() => window.plasmascapeTest.ready());
    await page.keyboard.press('Enter');
    await waitForRetraces(page, 4);
    assert.equal(await hook(page, 'videoMode'), 0x13);
    assert.ok((await videoMemory(page)).some((b) => b !== 0), 'offline, the page shows a blank frame');
    await page.waitForTimeout(500);
    assert.deepEqual(logged, [], 'errors in the console');
    await page.context().close();
  });

  test('a new build is used at the next load, with a word, its changed style too', async () => {
    // A copy of the site, served: then built again, as a server would get it.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plasmascape-update-'));
    fs.cpSync(webDir, dir, { recursive: true });
    const server = await serve(dir);
    const context = await shared.browser.newContext({ viewport: { width: 960, height: 760 } });
    const page = await context.newPage();
    await page.goto(server.url + '?seed=2');
    await waitUntilReady(page);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.reload();
    await waitUntilReady(page);
    assert.equal(await page.evaluate(() => navigator.serviceWorker.controller !== null), true);
    assert.equal(await hook(page, 'notice'), '');
    // The WebP encoder, fetched once, is cached as it comes.
    assert.equal(await page.evaluate(() => fetch('plasmascape-webp.js').then((r) => r.ok)), true);

    const sw = fs.readFileSync(path.join(dir, 'sw.js'), 'utf8');
    assert.match(sw, /'plasmascape-\d+\.\d+\.\d+-[0-9a-f]{16}'/);
    fs.writeFileSync(path.join(dir, 'sw.js'), sw.replace(/'plasmascape-\d+\.\d+\.\d+-/, "'plasmascape-9.8.7-"));
    fs.appendFileSync(path.join(dir, 'page.css'), '\n#app { --built: again; }\n');
    await page.reload();
    // The old page, from the cache, sees the new worker take over and
    // reloads into it (it had not begun to fly).
    let notice = '';
    for (let i = 0; i < 100 && !notice.startsWith('Updated'); ++i) {
      await page.waitForTimeout(100);
      try { notice = await hook(page, 'notice'); } catch { /* reloading */ }
    }
    assert.equal(notice, 'Updated to 9.8.7.');
    await waitUntilReady(page);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('app')).getPropertyValue('--built').trim()),
      'again');
    // The new version keeps the encoder the old one had fetched, for offline use.
    assert.equal(await page.evaluate(() => caches.keys()
      .then((names) => caches.open(names.find((n) => n.startsWith('plasmascape-9.8.7-'))))
      .then((cache) => cache.match('plasmascape-webp.js')).then((hit) => !!hit)), true);
    await context.close();
    await server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });
});

describe('messages a person can read', () => {
  test('bad parameters are named in the page\'s terms, whole', async () => {
    const cases = [
      { query: '?seed=70000', message: "plasmascape: ?seed=: '70000' is not a whole number from 0 to 65535" },
      { query: '?seed=1&keys=0 down space;x up space', message: /^plasmascape: \?keys=: line 2: / },
      { query: '?seed=1&speed=3&x', message: 'plasmascape: the page has no parameter ?speed=, ?x=; it takes ?seed=N and ?keys=SCRIPT' },
      // Twice is refused before a value is looked at, as on the command line.
      { query: '?seed=abc#seed=2', message: 'plasmascape: ?seed= given twice' },
      { query: '?keys=0 down m&keys=1 up m', message: 'plasmascape: ?keys= given twice' },
      { query: '?seed=4&keys=seed 5', message: 'plasmascape: ?seed= 4 and the seed line of ?keys= (seed 5) disagree; give one seed' },
    ];
    const page = await shared.browser.newPage({ viewport: { width: 390, height: 700 } });
    for (const { query, message } of cases) {
      await page.goto(shared.server.url + query);
      await page.waitForFunction(() => window.plasmascapeTest.text().startsWith('plasmascape: '));
      await page.waitForTimeout(100);
      const text = await hook(page, 'text');
      const lines = text.split('\n').filter((l) => l !== '');
      assert.equal(lines.length, 1, `${query}: ${JSON.stringify(text)}`);
      if (typeof message === 'string') assert.equal(lines[0], message, query);
      else assert.match(lines[0], message, query);
      assert.ok(!/--|help/.test(text), `${query}: speaks of options: ${text}`);
      // Whole: the message wraps inside the screen instead of running off it.
      const fits = await page.evaluate(() => {
        const e = document.querySelector('#text .err');
        const s = document.getElementById('screen').getBoundingClientRect();
        const r = e.getBoundingClientRect();
        return r.right <= s.right + 1 && e.getClientRects().length >= 1 && e.scrollWidth <= e.clientWidth + 1;
      });
      assert.ok(fits, `${query}: the message is clipped`);
    }
    await page.close();
  });

  test('a notice longer than its line shows whole at a tap, and the next one is one line again', async () => {
    const page = await openPhone(phone, '?seed=1');
    await tapFrame(page);
    await waitForRetraces(page, 10);
    const misnamed = (name) => page.setInputFiles('#open-file', { name, mimeType: 'image/png', buffer: Buffer.from('seed 9\n') });
    const shown = () => page.evaluate(() => {
      const e = document.getElementById('notice');
      return { height: e.getBoundingClientRect().height, cut: e.scrollWidth > e.clientWidth + 1 };
    });
    await misnamed('notes.png');
    await page.waitForFunction(() => window.plasmascapeTest.notice().startsWith('Open flight: notes.png'));
    const line = await shown();
    assert.ok(line.cut, 'the notice fits its line: nothing to show');
    await page.tap('#notice');
    const whole = await shown();
    assert.ok(!whole.cut && whole.height >= 1.9 * line.height, JSON.stringify({ line, whole }));
    await misnamed('other.png');
    await page.waitForFunction(() => window.plasmascapeTest.notice().startsWith('Open flight: other.png'));
    assert.deepEqual(await shown(), line);
    await page.context().close();
  });

  test('opened from a file, the page says how to serve it; a failed load says so', async () => {
    const page = await shared.browser.newPage();
    await page.goto('file://' + path.join(webDir, 'index.html'));
    await page.waitForFunction(() => window.plasmascapeTest && window.plasmascapeTest.text() !== '');
    assert.equal(await hook(page, 'text'),
      'plasmascape: this page runs from a web server, not from a file: run make serve and open http://127.0.0.1:8000/\n');
    await page.route('**/plasmascape.wasm', (route) => route.fulfill({ status: 404, body: '' }));
    await page.goto(shared.server.url + '?seed=1');
    await page.waitForFunction(() => window.plasmascapeTest.text() !== '');
    assert.match(await hook(page, 'text'), /^plasmascape: the page could not load plasmascape\.wasm \(HTTP 404\); /);
    await page.close();
  });
});
