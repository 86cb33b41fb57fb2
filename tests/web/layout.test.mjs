// The page's layout in Chromium with each of the pinned fonts, at phone and
// small-window sizes: every label whole, nothing off the screen or over the
// frame, the bar one row on a screen on its side, and the frame where it
// was once the flight starts.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { shareBrowser, waitForRetraces } from './harness.mjs';
import { framePlace, kFonts, kSizes, layoutFaults, pinFont } from './layout.mjs';

const shared = shareBrowser();

describe('the layout', () => {
  for (const font of kFonts) {
    test(`holds in ${font} at every size, the frame still as the flight starts`, async () => {
      const faults = [];
      for (const size of kSizes) {
        const options = size.phone
          ? { viewport: { width: size.width, height: size.height }, deviceScaleFactor: 3, isMobile: true, hasTouch: true }
          : { viewport: { width: size.width, height: size.height } };
        // A phone has its keys from the start; a window is tried without
        // and with them.
        for (const keys of size.phone ? [true] : [false, true]) {
          const where = `${font}, ${size.width} x ${size.height}${keys ? ', keys shown' : ''}`;
          const page = await shared.openIn(options, '?seed=1');
          assert.ok(await page.evaluate(pinFont, font), `${font} is not installed (run scripts/install-deps web)`);
          if (keys && !size.phone) await page.click('#toggle');
          await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
          faults.push(...(await page.evaluate(layoutFaults, size.width > size.height)).map((f) => `${where}: ${f}`));
          const before = await page.evaluate(framePlace);
          await page.focus('#screen');
          await page.keyboard.press('Enter');
          await waitForRetraces(page, 3);
          const after = await page.evaluate(framePlace);
          if (after !== before) faults.push(`${where}: the frame moved from ${before} to ${after} as the flight started`);
          assert.deepEqual(page.errors, []);
          await page.context().close();
        }
      }
      assert.deepEqual(faults, []);
    });
  }
});
