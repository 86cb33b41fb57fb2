// The page in Debian's Firefox ESR (puppeteer-core over WebDriver BiDi):
// the same exact frames as natively, the keyboard as on any page, a Share
// link replayed in the tab that shows the page, no browser shortcut from
// the page's keys, and the bar in one row; a phone's touch and first
// paint, a plain-http address, and an update between two loads.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

import {
  firstDifference, hold, hook, launchFirefox, nativeFrames, serve, shareFirefox, showsTheFrame, videoMemory,
  waitUntilReady, webDir,
} from './harness.mjs';
import { framePlace, kFonts, kSizes, layoutFaults, pinFont } from './layout.mjs';

const shared = shareFirefox();
const open = shared.openIn;
const retraces = (page, n) => page.waitForFunction((k) => window.plasmascapeTest.retraces() >= k, { timeout: 20000 }, n);
const focused = (page) => page.evaluate(() => document.activeElement.id);

describe('Firefox', () => {
  test('the canvas shows the native frame, scaled as in Chromium', async () => {
    const native = nativeFrames(['--seed', '4242'], 3);
    const page = await open('?seed=4242');
    assert.equal(await focused(page), 'screen');
    await page.keyboard.press('Enter');
    await retraces(page, 4);
    assert.equal(firstDifference(await videoMemory(page), native[1].pixels), -1, 'not the native frame');
    const wrong = await page.evaluate(showsTheFrame);
    assert.equal(wrong, null, wrong);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('keys fly on the landscape, Tab goes to the bar, Enter presses; a link pasted in replays the flight', async () => {
    const page = await open('?seed=4321');
    await page.keyboard.press('Enter');
    await retraces(page, 3);
    await hold(page, 'Space', 250);
    await hold(page, 'KeyW', 150);
    await new Promise((r) => setTimeout(r, 200));
    const link = await hook(page, 'shareLink');
    const script = await hook(page, 'flightScript');
    const last = Math.max(...script.split('\n').map((l) => Number(l.split(' ')[0])).filter(Number.isFinite));
    await retraces(page, last + 4);
    const passes = await hook(page, 'retraces');
    const frames = nativeFrames([], passes, script);
    const want = frames[frames.length - 1].pixels;
    assert.equal(firstDifference(await videoMemory(page), want), -1, `not the native replay of\n${script}`);

    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'again');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'new');
    await page.keyboard.press('Enter');  // New landscape: the landscape has the keys again
    assert.equal(await focused(page), 'screen');
    await page.waitForFunction((s) => window.plasmascapeTest.ready() && window.plasmascapeTest.seed() !== s, {}, 4321);

    await page.evaluate((l) => { location.href = l; }, link);
    await page.waitForFunction(() => window.plasmascapeTest.ready() && window.plasmascapeTest.seed() === 4321);
    await retraces(page, passes);
    assert.equal(firstDifference(await videoMemory(page), want), -1, 'the link pasted in replays another flight');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  // Firefox opens its downloads panel on every download, which takes the
  // focus from the page (window blur, about half a second after the
  // click): the page releases what was held, as it must (the key's release
  // would go to the panel), and cannot take the focus back: window.focus()
  // does nothing, and the focus does not come back by itself. The panel is
  // the user's choice (browser.download.alwaysOpenPanel, true by default;
  // this profile leaves it so): with it false the page keeps the focus and
  // the key. No way of downloading from a page (a link with download, a
  // frame) avoids the panel.
  // In fullscreen Firefox opens no panel: there the page keeps both.
  for (const [where, todo] of [['in a window', 'Firefox\'s downloads panel takes the focus'], ['in fullscreen', false]]) {
    test(`a download keeps the held key and the page its focus, ${where}`, { todo }, async () => {
      const page = await open('?seed=6');
      await page.keyboard.press('Enter');
      await retraces(page, 4);
      if (where === 'in fullscreen') {
        await page.click('#fullscreen');
        await page.waitForFunction(() => !!document.fullscreenElement);
      }
      await page.keyboard.down('Space');
      await new Promise((r) => setTimeout(r, 150));
      await page.click('#screenshot');
      await new Promise((r) => setTimeout(r, 1000));
      const kept = await page.evaluate(() => document.hasFocus());
      const script = await hook(page, 'flightScript');
      await page.keyboard.up('Space');
      await page.close();
      assert.equal(kept, true, 'the page lost the focus');
      assert.match(script, /\d+ down SPACE\n$/, 'Space came up with the download');
    });
  }

  test('Screenshot is saved; a clip recording when the landscape changes is saved, the button at rest; a WebP clip too', async () => {
    const page = await open('?seed=6');
    await page.keyboard.press('Enter');
    await retraces(page, 4);
    await page.click('#screenshot');
    assert.match(await hook(page, 'notice'), /^Saved plasmascape-6-\d+\.png/);
    await page.click('#clip');
    await new Promise((r) => setTimeout(r, 200));
    await page.click('#new');
    assert.match(await hook(page, 'notice'), /^Saved plasmascape-6-\d{8}-\d{6}\.gif\.$/);
    assert.equal(await page.evaluate(() => document.getElementById('clip').textContent), 'Record clip');
    // A WebP clip: its encoder fetched, the clip made and saved.
    await retraces(page, 4);
    const seed = await hook(page, 'seed');
    await page.select('#clip-kind', 'webp-2');
    await page.click('#clip');
    await page.waitForFunction(() => document.getElementById('clip').getAttribute('aria-pressed') === 'true');
    await new Promise((r) => setTimeout(r, 300));
    await page.click('#clip');
    assert.match(await hook(page, 'notice'), new RegExp(`^Saved plasmascape-${seed}-\\d{8}-\\d{6}\\.webp\\.$`));
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('after the flight the page\'s keys start none of the browser\'s own (quick find)', async () => {
    const page = await open('?seed=5');
    await page.keyboard.press('Enter');
    await retraces(page, 3);
    await hold(page, 'Escape', 100);
    await page.waitForFunction(() => window.plasmascapeTest.exitStatus() === 0);
    await page.evaluate(() => {
      window.taken = [];
      window.addEventListener('keydown', (e) => window.taken.push(`${e.key}:${e.defaultPrevented}`));
    });
    for (const k of ['Slash', 'Quote']) await page.keyboard.press(k);
    assert.deepEqual(await page.evaluate(() => window.taken), ['/:true', "':true"]);
    await page.close();
  });

  test('at 844 x 390 the bar is one row, as in Chromium (the frame keeps its height)', async () => {
    const page = await open('?seed=1', { width: 844, height: 390 });
    // One row: every item of the bar shown spans one height in common.
    const spans = await page.evaluate(() => [...document.querySelectorAll('#bar > *')]
      .filter((e) => e.getClientRects().length > 0)
      .map((e) => [e.getBoundingClientRect().top, e.getBoundingClientRect().bottom]));
    assert.ok(Math.max(...spans.map((s) => s[0])) < Math.min(...spans.map((s) => s[1])), JSON.stringify(spans));
    await page.close();
  });
});

describe('Firefox on a phone', () => {
  const phone = { width: 390, height: 844, deviceScaleFactor: 3, hasTouch: true, isMobile: true };
  const middle = (b) => [b.x + b.width / 2, b.y + b.height / 2];
  const box = async (page, selector) => (await page.$(selector)).boundingBox();

  test('the keys appear at the first touch; a finger sliding from key to key presses the key under it', async () => {
    const page = await open('?seed=3', phone);
    // Firefox's touch screen is no coarse pointer: the keys wait for a touch.
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('controls-on')), false);
    await page.touchscreen.tap(...middle(await box(page, '#screen')));
    await retraces(page, 4);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('controls-on')), true);
    const q = middle(await box(page, 'button[data-code="KeyQ"]'));
    const p = middle(await box(page, 'button[data-code="KeyP"]'));
    const finger = await page.touchscreen.touchStart(...q);
    await new Promise((r) => setTimeout(r, 150));
    await finger.move(...p);
    await new Promise((r) => setTimeout(r, 150));
    await finger.end();
    await new Promise((r) => setTimeout(r, 100));
    const script = await hook(page, 'flightScript');
    const events = script.split('\n').filter((l) => /^\d+ (down|up) /.test(l)).map((l) => l.replace(/^\d+ /, ''));
    assert.deepEqual(events, ['down Q', 'up Q', 'down P', 'up P'], script);
    const passes = await hook(page, 'retraces');
    const native = nativeFrames([], passes, script);
    assert.equal(firstDifference(await videoMemory(page), native[native.length - 1].pixels), -1,
      `the page's last frame is not the native replay of\n${script}`);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  // Firefox has no layout-shift entries: the boxes are read at every
  // animation frame from the first, and must never change.
  test('nothing moves as the page loads, upright or on its side, and the text screen is legible', async () => {
    for (const size of [phone, { ...phone, width: 844, height: 390 }]) {
      const page = await shared.browser.newPage();
      await page.setViewport(size);
      await page.evaluateOnNewDocument(() => {
        window.boxes = [];
        const read = () => {
          const at = ['screen', 'text', 'bar', 'hint'].map((id) => {
            const e = document.getElementById(id);
            if (!e) return null;
            const r = e.getBoundingClientRect();
            return [r.x, r.y, r.width, r.height].map(Math.round).join(',');
          });
          if (!at.includes(null)) window.boxes.push(at.join(' '));
          requestAnimationFrame(read);
        };
        requestAnimationFrame(read);
      });
      await page.goto(shared.server.url + '?seed=1');
      await page.waitForFunction(() => window.plasmascapeTest && window.plasmascapeTest.text().includes('ESC'));
      await new Promise((r) => setTimeout(r, 300));
      const seen = [...new Set(await page.evaluate(() => window.boxes))];
      assert.equal(seen.length, 1, `${size.width} x ${size.height}: the boxes moved: ${seen.join(' | ')}`);
      const px = await page.evaluate(() => parseFloat(getComputedStyle(document.getElementById('text')).fontSize));
      assert.ok(px >= 12, `the text screen's text is ${px} px`);
      await page.close();
    }
  });
});

describe('Firefox on a plain-http address', () => {
  test('no clipboard, no service worker: Share gives the link in a field, and the frame stays', async () => {
    // A name for 127.0.0.1 that is no secure context, as a phone's LAN address.
    const browser = await launchFirefox({ 'network.dns.localDomains': 'plasmascape.test' });
    try {
      const page = await browser.newPage();
      await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, hasTouch: true, isMobile: true });
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(shared.server.url.replace('127.0.0.1', 'plasmascape.test') + '?seed=3');
      await page.waitForFunction(() => window.plasmascapeTest && window.plasmascapeTest.ready() &&
        window.plasmascapeTest.seed() !== null);
      assert.deepEqual(await page.evaluate(() => [window.isSecureContext, !!navigator.clipboard, 'serviceWorker' in navigator]),
        [false, false, false]);
      await page.tap('#screen');
      await retraces(page, 4);
      const frame = await (await page.$('#screen')).boundingBox();
      await page.tap('#share');
      await page.waitForSelector('#link-field', { visible: true });
      const link = await page.evaluate(() => document.getElementById('link-field').value);
      assert.equal(link, await hook(page, 'shareLink'));
      assert.match(await page.evaluate(() => document.getElementById('link').textContent), /^Link to this flight/);
      assert.equal(await page.evaluate(() => {
        const f = document.getElementById('link-field');
        return f.value.slice(f.selectionStart, f.selectionEnd);
      }), link, 'the link is not selected to copy');
      assert.deepEqual(await (await page.$('#screen')).boundingBox(), frame, 'the frame moved');
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });
});

describe('Firefox and updates', () => {
  test('a new build is used at the next load, with a word, its changed style too', async () => {
    // A copy of the site, served: then built again, as a server would get it.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plasmascape-update-'));
    fs.cpSync(webDir, dir, { recursive: true });
    const server = await serve(dir);
    const page = await shared.browser.newPage();
    try {
      await page.goto(server.url + '?seed=2');
      await waitUntilReady(page);
      await page.evaluate(() => navigator.serviceWorker.ready);
      await page.reload();
      await waitUntilReady(page);
      assert.equal(await page.evaluate(() => navigator.serviceWorker.controller !== null), true);
      assert.equal(await hook(page, 'notice'), '');

      const sw = fs.readFileSync(path.join(dir, 'sw.js'), 'utf8');
      fs.writeFileSync(path.join(dir, 'sw.js'), sw.replace(/'plasmascape-\d+\.\d+\.\d+-/, "'plasmascape-9.8.7-"));
      fs.appendFileSync(path.join(dir, 'page.css'), '\n#app { --built: again; }\n');
      await page.reload();
      // The old page, from the cache, sees the new worker take over and
      // reloads into it (it had not begun to fly).
      let notice = '';
      for (let i = 0; i < 100 && !notice.startsWith('Updated'); ++i) {
        await new Promise((r) => setTimeout(r, 100));
        try { notice = await hook(page, 'notice'); } catch { /* reloading */ }
      }
      assert.equal(notice, 'Updated to 9.8.7.');
      await waitUntilReady(page);
      assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('app')).getPropertyValue('--built').trim()),
        'again');
    } finally {
      await page.close();
      await server.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});

// As in Chromium (layout.test.mjs); a phone's keys are shown with the
// Controls button, Firefox's touch screen being no coarse pointer.
describe('Firefox\'s layout', () => {
  for (const font of kFonts) {
    test(`holds in ${font} at every size, the frame still as the flight starts`, async () => {
      const faults = [];
      for (const size of kSizes) {
        const viewport = size.phone
          ? { width: size.width, height: size.height, deviceScaleFactor: 3, hasTouch: true, isMobile: true }
          : { width: size.width, height: size.height };
        for (const keys of size.phone ? [true] : [false, true]) {
          const where = `${font}, ${size.width} x ${size.height}${keys ? ', keys shown' : ''}`;
          const page = await open('?seed=1', viewport);
          assert.ok(await page.evaluate(pinFont, font), `${font} is not installed (run scripts/install-deps web)`);
          if (keys) await page.click('#toggle');
          await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
          faults.push(...(await page.evaluate(layoutFaults, size.width > size.height)).map((f) => `${where}: ${f}`));
          const before = await page.evaluate(framePlace);
          await page.focus('#screen');
          await page.keyboard.press('Enter');
          await retraces(page, 3);
          const after = await page.evaluate(framePlace);
          if (after !== before) faults.push(`${where}: the frame moved from ${before} to ${after} as the flight started`);
          assert.deepEqual(page.errors, []);
          await page.close();
        }
      }
      assert.deepEqual(faults, []);
    });
  }
});

// Firefox opens a downloaded file of a type it lists as viewable in
// itself (browser.download.viewableInternally.enabledTypes: WebP, SVG,
// AVIF by default) in a new tab, whatever the page gives: the Blob's type
// (image/webp, application/octet-stream, one of its own) and the download
// attribute change nothing, and a page cannot set the preference. With
// WebP taken off that list the page's WebP clips are saved as files.
describe('Firefox downloads', () => {
  async function savesAsFiles(kinds, prefs) {
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'plasmascape-downloads-'));
    const browser = await launchFirefox({
      'browser.download.dir': downloads, 'browser.download.folderList': 2, 'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false, ...prefs,
    });
    const server = await serve();
    try {
      const page = await browser.newPage();
      page.errors = [];
      page.on('pageerror', (e) => page.errors.push(e.message));
      await page.goto(`${server.url}?seed=6`);
      await page.waitForFunction(() => window.plasmascapeTest && window.plasmascapeTest.ready() &&
        window.plasmascapeTest.seed() !== null);
      await page.keyboard.press('Enter');
      await retraces(page, 4);
      const tabs = (await browser.pages()).length;
      const done = () => fs.readdirSync(downloads).filter((f) => !f.endsWith('.part'));
      const saved = async (what, press) => {
        const before = done().length;
        await press();
        for (let i = 0; i < 300 && done().length <= before; ++i) await new Promise((r) => setTimeout(r, 100));
        assert.ok(done().length > before, `${what}: no file saved (${await hook(page, 'notice')})`);
        await new Promise((r) => setTimeout(r, 500));
        assert.equal((await browser.pages()).length, tabs, `${what}: opened in a tab`);
      };
      if (kinds.includes('png')) {
        await saved('Screenshot', () => page.click('#screenshot'));
        await saved('Height map', () => page.click('#heightmap'));
      }
      for (const kind of kinds.filter((k) => k !== 'png')) {
        await page.select('#clip-kind', `${kind}-1`);
        await page.click('#clip');
        await page.waitForFunction(() => document.getElementById('clip').getAttribute('aria-pressed') === 'true');
        await new Promise((r) => setTimeout(r, 300));
        await saved(`Record clip, ${kind}`, () => page.click('#clip'));
        await saved(`Save last 10 s, ${kind}`, () => page.click('#last'));
      }
      assert.deepEqual(page.errors, []);
    } finally {
      await browser.close();
      await server.close();
      fs.rmSync(downloads, { recursive: true, force: true });
    }
  }

  test('Screenshot, Height map and GIF clips are saved as files, none opened in a tab', async () => {
    await savesAsFiles(['png', 'gif'], {});
  });
  test('WebP clips are saved as files where Firefox is not set to show WebP itself', async () => {
    await savesAsFiles(['webp'], { 'browser.download.viewableInternally.enabledTypes': '' });
  });
  test('WebP clips are saved as files in Firefox as it comes', { todo: 'Firefox shows a downloaded .webp in a tab of its own' }, async () => {
    await savesAsFiles(['webp'], {});
  });
});
