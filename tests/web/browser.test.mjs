// The WebAssembly build in a real browser: the page in build/web/site, driven
// through its keys, checked against the native headless binary.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  firstDifference, hold, hook, nativeFrames, open, shareBrowser, showsTheFrame, videoMemory, waitForRetraces,
} from './harness.mjs';

const kKeyList = [
  "OK, here's the keys:",
  '\tQ,A,O,P : move in scape',
  '\tW,S,K,L : move scape',
  '\tSPC     : rotate scape',
  '\tM       : map scape',
  '\tESC     : e scape',
];


const shared = shareBrowser();

// Answers the key wait and waits for the frame loop to have shown `passes`
// frames.
async function startFlying(page, passes = 4) {
  await page.keyboard.press('Enter');
  await waitForRetraces(page, passes);
}

describe('text mode', () => {
  test('the key list is the page text, then the key wait holds the program', async () => {
    const page = await open(shared.browser, shared.server.url, '?seed=7');
    await page.waitForFunction(() => window.plasmascapeTest.text().includes('ESC'));
    assert.equal(await hook(page, 'text'), kKeyList.join('\n') + '\n');
    await page.waitForTimeout(300);
    assert.equal(await hook(page, 'videoMode'), 0x03);
    assert.equal(await hook(page, 'retraces'), 0);
    assert.equal(await page.isVisible('#text'), true);
    assert.equal(await page.isVisible('#canvas'), false);
    // A lone modifier gives the console no character.
    await page.keyboard.press('ShiftLeft');
    await page.waitForTimeout(200);
    assert.equal(await hook(page, 'videoMode'), 0x03);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the hint says how to start, and the seed is shown once the terrain is made', async () => {
    const page = await open(shared.browser, shared.server.url, '?seed=7');
    assert.equal(await page.isVisible('text=Tap or press any key to fly'), true);
    await page.waitForFunction(() => window.plasmascapeTest.seed() === 7);
    assert.equal(await page.inputValue('#seed'), '7');
    await page.close();
  });
});

describe('the frame loop', () => {
  test('after a key the canvas shows the mesh the native build draws for the seed', async () => {
    const seed = 4242;
    const native = nativeFrames(['--seed', String(seed)], 3);
    const page = await open(shared.browser, shared.server.url, `?seed=${seed}`);
    await startFlying(page);
    assert.equal(await hook(page, 'videoMode'), 0x13);
    assert.equal(await page.isVisible('#canvas'), true);

    // Shown at 4:3, the canvas at the box's pixels (the test above says
    // where); what it holds is checked below (showsTheFrame).
    const shape = await page.evaluate(() => {
      const c = document.getElementById('canvas');
      const r = c.getBoundingClientRect();
      return { w: c.width, h: c.height, boxW: r.width, boxH: r.height, rendering: getComputedStyle(c).imageRendering };
    });
    assert.ok(Math.abs(shape.boxW / shape.boxH - 4 / 3) < 0.01, JSON.stringify(shape));
    assert.deepEqual([shape.w, shape.h, shape.rendering], [shape.boxW, shape.boxH, 'auto'], JSON.stringify(shape));

    // No key held: every frame from the second on is the same mesh.
    const vram = await videoMemory(page);
    assert.ok(vram.some((b) => b !== 0), 'the page shows a blank frame');
    assert.equal(firstDifference(vram, native[1].pixels), -1,
      `byte ${firstDifference(vram, native[1].pixels)} differs from the native frame`);
    assert.equal(firstDifference(native[1].pixels, native[2].pixels), -1);

    // The palette registers, widened as the PNG writes them.
    const palette = (await hook(page, 'palette')).map((c) => (c << 2) | (c >> 4));
    assert.deepEqual(palette, Array.from(native[1].palette));

    // What the canvas holds is video memory through the palette, scaled
    // to the largest whole multiple of 320 x 200 the canvas holds, then
    // smoothed to the canvas.
    const wrong = await page.evaluate(showsTheFrame);
    assert.equal(wrong, null, wrong);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  // At a pixel ratio of 1 the browser only copies a canvas that covers
  // whole pixels at its own size; any other it resamples whole at every
  // frame, which without a GPU costs more than the flight. These layouts
  // put the box between pixels (rows of 19.2 px and 31.6 px under it at
  // 1280 x 800); at other ratios the canvas holds the crisp frame.
  test('the canvas lies on whole pixels at its own size inside its box, or holds the crisp frame', async () => {
    for (const [what, options, crisp] of [
      ['1280 x 800', { viewport: { width: 1280, height: 800 } }, null],
      ['1366 x 768', { viewport: { width: 1366, height: 768 } }, null],
      ['1366 x 768 at 2', { viewport: { width: 1366, height: 768 }, deviceScaleFactor: 2 }, 5],
      ['phone, portrait', { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true }, 3],
    ]) {
      const page = await shared.openIn(options, '?seed=1');
      await startFlying(page);
      const placed = () => page.evaluate(() => {
        const c = document.getElementById('canvas');
        const r = c.getBoundingClientRect();
        const b = document.getElementById('screen').getBoundingClientRect();
        return { width: c.width, height: c.height, left: r.left, top: r.top, right: r.right, bottom: r.bottom,
          box: [b.left, b.top, b.right, b.bottom] };
      });
      const holds = (p, when) => {
        const said = `${what}${when}: ${JSON.stringify(p)}`;
        const [l, t, r, b] = p.box;
        if (crisp) {
          assert.deepEqual([p.width, p.height, p.left, p.top, p.right, p.bottom], [320 * crisp, 200 * crisp, l, t, r, b], said);
          return;
        }
        for (const edge of [p.left, p.top, p.right, p.bottom]) assert.equal(edge, Math.round(edge), said);
        assert.deepEqual([p.width, p.height], [p.right - p.left, p.bottom - p.top], said);
        assert.ok(p.left >= l && p.top >= t && p.right <= r && p.bottom <= b, said);
        assert.ok(p.left - l < 1 && p.top - t < 1 && r - p.right < 1 && b - p.bottom < 1, said);
      };
      holds(await placed(), '');
      // The hint gone: the stage is taller, the box moves.
      await page.evaluate(() => { document.getElementById('hint').style.display = 'none'; });
      await page.waitForTimeout(100);
      holds(await placed(), ', the hint gone');
      assert.deepEqual(page.errors, [], what);
      await page.context().close();
    }
  });

  test('?keys= replays a flight pixel for pixel', async () => {
    const seed = 99;
    // Turned and pushed away for passes 0 to 8; still from pass 10 on.
    const script = '0 down space;0 down w;9 up space;9 up w';
    const native = nativeFrames(['--seed', String(seed)], 14, script.replace(/;/g, '\n'));
    const last = native[13].pixels;
    assert.notEqual(firstDifference(native[1].pixels, last), -1, 'the script moved nothing');
    // Raw ';' splits lines; an encoded one would be a ';' of the script.
    const page = await open(shared.browser, shared.server.url, `?seed=${seed}&keys=${script.replace(/ /g, '%20')}`);
    await startFlying(page, 16);
    const vram = await videoMemory(page);
    assert.equal(firstDifference(vram, last), -1,
      `byte ${firstDifference(vram, last)} differs from the native frame`);
    await page.close();
  });

  test('keys act by physical key, in the pass the page delivers them', async () => {
    // An AZERTY layout: the key at Q's place types 'a', W's types 'z', and
    // the one right of L (Semicolon) types 'm'. The machine must see Q and W,
    // and no M (which would draw the map).
    const keys = [
      { code: 'KeyQ', key: 'a' },
      { code: 'KeyW', key: 'z' },
      { code: 'Semicolon', key: 'm' },
    ];
    const seed = 321;
    const page = await open(shared.browser, shared.server.url, `?seed=${seed}`);
    await startFlying(page);
    // The program is suspended in the wait that begins pass p: the bytes go
    // to pass p, and video memory holds what pass p - 1 copied to it.
    const send = (type) => page.evaluate(([t, list]) => {
      const pass = window.plasmascapeTest.retraces();
      const shown = window.plasmascapeTest.videoMemory();
      for (const k of list) window.dispatchEvent(new KeyboardEvent(t, { code: k.code, key: k.key }));
      return { pass, shown };
    }, [type, keys]);
    const down = (await send('keydown')).pass;
    await waitForRetraces(page, down + 8);
    const { pass: up, shown: held } = await send('keyup');
    await waitForRetraces(page, up + 3);
    const after = await videoMemory(page);
    await page.close();

    const script = `${down} down q\n${down} down w\n${up} up q\n${up} up w\n`;
    const native = nativeFrames(['--seed', String(seed)], up + 3, script);
    assert.notEqual(firstDifference(native[1].pixels, native[up + 2].pixels), -1, 'Q and W moved nothing');
    for (const [name, got, want] of [['held', Buffer.from(held), native[up - 1].pixels],
      ['released', after, native[up + 2].pixels]]) {
      assert.equal(firstDifference(got, want), -1,
        `${name}: byte ${firstDifference(got, want)} differs from the native run of "${script}"`);
    }
  });

  test('holding Space turns the mesh, and it stops when Space is released', async () => {
    const page = await open(shared.browser, shared.server.url, '?seed=1');
    await startFlying(page);
    const still = await videoMemory(page);
    await hold(page, 'Space', 300);
    await page.waitForTimeout(100);
    const turned = await videoMemory(page);
    assert.notEqual(firstDifference(still, turned), -1, 'Space did not turn the mesh');
    await page.waitForTimeout(100);
    assert.equal(firstDifference(turned, await videoMemory(page)), -1, 'the mesh went on turning');
    await page.close();
  });

  test('a still flight asks the browser for no frame; a change or a resize is drawn', async () => {
    const page = await shared.browser.newPage({ viewport: { width: 960, height: 760 } });
    await page.addInitScript(() => {
      const ask = window.requestAnimationFrame.bind(window);
      window.animationFramesAsked = 0;
      window.requestAnimationFrame = (f) => { ++window.animationFramesAsked; return ask(f); };
    });
    await page.goto(shared.server.url + '?seed=1');
    await page.waitForFunction(() => window.plasmascapeTest && window.plasmascapeTest.ready());
    await startFlying(page);
    await page.waitForTimeout(300);
    const asked = () => page.evaluate(() => window.animationFramesAsked);
    const [asked0, drawn0, passes0] = [await asked(), await hook(page, 'framesDrawn'), await hook(page, 'retraces')];
    await page.waitForTimeout(500);
    assert.ok(await hook(page, 'retraces') > passes0 + 20, 'the flight stopped');
    assert.equal(await asked(), asked0, 'animation frames asked for a frame already shown');
    assert.equal(await hook(page, 'framesDrawn'), drawn0);
    await hold(page, 'Space', 300);
    const drawn1 = await hook(page, 'framesDrawn');
    assert.ok(drawn1 > drawn0 + 5, `${drawn1 - drawn0} frames drawn while turning`);
    await page.waitForTimeout(300);
    const drawn2 = await hook(page, 'framesDrawn');
    // A box of another size: the canvas is drawn again at it.
    const width = () => page.evaluate(() => document.getElementById('canvas').width);
    const width0 = await width();
    await page.setViewportSize({ width: 1600, height: 1300 });
    await page.waitForFunction((d) => window.plasmascapeTest.framesDrawn() > d, drawn2);
    assert.notEqual(await width(), width0);
    assert.deepEqual(page.errors ?? [], []);
    await page.close();
  });

  test('a key held when the page loses focus is released', async () => {
    const page = await open(shared.browser, shared.server.url, '?seed=1');
    await startFlying(page);
    await page.keyboard.down('Space');
    await page.waitForTimeout(200);
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await page.waitForTimeout(100);
    const a = await videoMemory(page);
    await page.waitForTimeout(150);
    assert.equal(firstDifference(a, await videoMemory(page)), -1, 'Space stayed down after the blur');
    await page.close();
  });

  test('Escape ends the run: text mode, the FPS line near 70, status 0', async (t) => {
    const page = await open(shared.browser, shared.server.url, '?seed=5');
    await startFlying(page);
    await page.waitForTimeout(3000);
    await hold(page, 'Escape', 100);
    await page.waitForFunction(() => window.plasmascapeTest.exitStatus() !== undefined);
    assert.equal(await hook(page, 'exitStatus'), 0);
    assert.equal(await hook(page, 'videoMode'), 0x03);
    assert.equal(await page.isVisible('#text'), true);
    const lines = (await hook(page, 'text')).split('\n');
    assert.deepEqual(lines.slice(0, 6), kKeyList);
    const m = /^FPS: (\d+(\.\d+)?)$/.exec(lines[6]);
    assert.ok(m, `no rate line: ${JSON.stringify(lines[6])}`);
    const fps = Number(m[1]);
    assert.ok(fps > 60 && fps < 72, `FPS ${fps}`);
    assert.equal(lines.length, 8);
    const times = await hook(page, 'timings');
    // From the start of navigation (performance.now() = 0).
    t.diagnostic(`FPS ${fps}; key list at ${times.firstText.toFixed(0)} ms, key at ` +
      `${times.keyAnswered.toFixed(0)} ms, first frame of the mesh at ${times.firstFrame.toFixed(0)} ms`);
    await page.close();
  });
});
