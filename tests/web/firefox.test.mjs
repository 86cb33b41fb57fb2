// The page in Debian's Firefox ESR (puppeteer-core over WebDriver BiDi):
// the same exact frames as natively, the keyboard as on any page, a Share
// link replayed in the tab that shows the page, no browser shortcut from
// the page's keys, and the bar in one row.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  firstDifference, launchFirefox, nativeFrames, serve, showsTheFrame,
} from './harness.mjs';

const shared = { server: null, browser: null };
before(async () => {
  shared.server = await serve();
  shared.browser = await launchFirefox();
});
after(async () => {
  await shared.browser?.close();
  await shared.server?.close();
});

async function open(query, viewport = { width: 960, height: 760 }) {
  const page = await shared.browser.newPage();
  await page.setViewport(viewport);
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(shared.server.url + query);
  await page.waitForFunction(() => window.plasmascapeTest && window.plasmascapeTest.ready() &&
    window.plasmascapeTest.seed() !== null);
  return page;
}
const hook = (page, name) => page.evaluate((n) => window.plasmascapeTest[n](), name);
const videoMemory = async (page) => Buffer.from(await hook(page, 'videoMemory'));
const retraces = (page, n) => page.waitForFunction((k) => window.plasmascapeTest.retraces() >= k, { timeout: 20000 }, n);
const focused = (page) => page.evaluate(() => document.activeElement.id);
async function hold(page, key, ms) {
  await page.keyboard.down(key);
  await new Promise((r) => setTimeout(r, ms));
  await page.keyboard.up(key);
}
const scriptOf = (link) => decodeURIComponent(new URL(link).hash.replace(/^#keys=/, ''));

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
    const script = scriptOf(link);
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
  // focus from the page (window blur): the page releases what was held and
  // cannot take the focus back (window.focus() does nothing). Known, not
  // yet answered.
  test('a download keeps the held key and the page its focus', { todo: 'Firefox\'s downloads panel takes the focus' }, async () => {
    const page = await open('?seed=6');
    await page.keyboard.press('Enter');
    await retraces(page, 4);
    await page.keyboard.down('Space');
    await new Promise((r) => setTimeout(r, 150));
    await page.click('#screenshot');
    await new Promise((r) => setTimeout(r, 300));
    const kept = await page.evaluate(() => document.hasFocus());
    const script = scriptOf(await hook(page, 'shareLink'));
    await page.keyboard.up('Space');
    await page.close();
    assert.equal(kept, true, 'the page lost the focus');
    assert.match(script, /\d+ down SPACE\n$/, 'Space came up with the download');
  });

  test('Screenshot is saved; a clip recording when the landscape changes is saved, the button at rest', async () => {
    const page = await open('?seed=6');
    await page.keyboard.press('Enter');
    await retraces(page, 4);
    await page.click('#screenshot');
    assert.match(await hook(page, 'notice'), /^Saved plasmascape-6-\d+\.png/);
    await page.click('#clip');
    await new Promise((r) => setTimeout(r, 200));
    await page.click('#new');
    assert.equal(await hook(page, 'notice'), 'Saved plasmascape-6.gif.');
    assert.equal(await page.evaluate(() => document.getElementById('clip').textContent), 'Record clip');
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
    // One row: every item of the bar spans one height in common.
    const spans = await page.evaluate(() => [...document.querySelectorAll('#bar > :not([hidden])')]
      .map((e) => [e.getBoundingClientRect().top, e.getBoundingClientRect().bottom]));
    assert.ok(Math.max(...spans.map((s) => s[0])) < Math.min(...spans.map((s) => s[1])), JSON.stringify(spans));
    await page.close();
  });
});
