// Where the page's thread spends its time while it flies: a CPU profile
// of the page (the DevTools protocol's Profiler, sampled every 100 µs) in
// Debian's headless Chromium, Space held at 1280 x 800 (or
// WIDTHxHEIGHT[@RATIO]), SECONDS long; prints the functions by their own
// time, as shares of the wall time.
//   node bench/web_profile.mjs [SECONDS [WIDTHxHEIGHT[@RATIO]]]
import { launch } from '../tests/web/harness.mjs';
import { serve } from '../scripts/serve.mjs';
import { webDir } from '../tests/web/harness.mjs';

const seconds = Number(process.argv[2] || 5);
const [size, ratio] = (process.argv[3] || '1280x800').split('@');
const [width, height] = size.split('x').map(Number);

const site = await serve(webDir);
const browser = await launch();
const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: Number(ratio || 1) });
const page = await context.newPage();
await page.goto(site.url + '?seed=1');
await page.waitForFunction(() => window.plasmascapeTest.ready());
await page.keyboard.press('Enter');
await page.keyboard.down('Space');
await page.waitForTimeout(2000);
const cdp = await context.newCDPSession(page);
await cdp.send('Profiler.enable');
await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
await cdp.send('Profiler.start');
const f0 = await page.evaluate(() => window.plasmascapeTest.framesDrawn());
await page.waitForTimeout(seconds * 1000);
const f1 = await page.evaluate(() => window.plasmascapeTest.framesDrawn());
const { profile } = await cdp.send('Profiler.stop');
await browser.close();
await site.close();

// Each node's own time: its samples times their intervals.
const self = new Map();
const byId = new Map(profile.nodes.map((n) => [n.id, n]));
for (let i = 0; i < profile.samples.length; ++i) {
  const n = byId.get(profile.samples[i]);
  const f = n.callFrame;
  const name = `${f.functionName || '(anonymous)'} ${f.url ? f.url.split('/').pop() : ''}`.trim();
  self.set(name, (self.get(name) || 0) + (profile.timeDeltas[i] || 0));
}
const wall = profile.endTime - profile.startTime;
console.log(`${width} x ${height} @${ratio || 1}: ${((f1 - f0) / seconds).toFixed(1)} frames drawn/s; ` +
  `the page's thread by own time over ${(wall / 1e6).toFixed(1)} s`);
for (const [name, us] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 25)) {
  console.log(`  ${(100 * us / wall).toFixed(2).padStart(6)} %  ${name}`);
}
