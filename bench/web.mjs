// The page's budgets, measured in Debian's Chromium (headless, software
// compositing, as a browser without GPU acceleration draws):
//   - size: every byte the page loads for a flight, gzip as the static
//     server (scripts/serve.mjs) sends it, and then what the first WebP
//     clip fetches (its encoder);
//   - first frame: from the tap to the first frame of the mesh on the
//     canvas, the tap coming as soon as the page is loaded (the module may
//     still be compiling), median of 10 loads;
//   - CPU: the browser's processes (all of them: browser, renderer, GPU)
//     while the page flies with Space held at 1280 x 800, against a minimal
//     page that puts a changing 320 x 200 image on a pixelated canvas at
//     70 Hz, both at once in browsers of their own, median of 5 runs
//     (budget 1.4); and the same at 2560 x 1440 with device pixel ratio 2
//     (big, budget 1.5), with the page's main thread's busy share (its
//     tasks' time, from the DevTools protocol's Performance.getMetrics);
//   - rest: the page flying with no key held (the same frame every pass)
//     at 1280 x 800, against a page that shows one static 320 x 200 image
//     on a pixelated canvas (bench/minimal.html?still), both at once, median of 3;
//   - last: Save last 10 s after 30 s and after 5 minutes of flying (Space
//     held: every frame new), from the click to the clip downloaded, at
//     the default GIF kind; the load average said beside it;
//   - video: the passes a second the page keeps while a 640 x 400 MP4
//     records (Space held: every frame new), over SECONDS, and what the
//     first video clip fetches (its encoder).
//   node bench/web.mjs [SECONDS [PARTS [json]]]   (CPU seconds per run,
//   default 10; PARTS: any of size,first,cpu,big,rest,last,video, default
//   all; json: the CPU parts' cores of each run also as one line of JSON
//   each, {"part", "page", "reference"}, for bench/table.py)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, webDir } from '../tests/web/harness.mjs';
import { serve } from '../scripts/serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const seconds = Number(process.argv[2] || 10);
const parts = (process.argv[3] || 'size,first,cpu,big,rest,last,video').split(',');
const json = process.argv[4] === 'json';
const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];
const kb = (n) => (n / 1024).toFixed(1);

const page = await serve(webDir);
const minimal = await serve(here);

// CPU seconds (user + system) of a process and all its descendants.
function treeCpu(root) {
  const stat = new Map();
  for (const p of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    try {
      const s = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
      stat.set(p, { parent: f[1], ticks: Number(f[11]) + Number(f[12]) });
    } catch { /* gone */ }
  }
  let ticks = 0;
  const todo = [String(root)];
  while (todo.length) {
    const p = todo.pop();
    ticks += stat.get(p)?.ticks || 0;
    for (const [q, s] of stat) if (s.parent === p) todo.push(q);
  }
  return ticks / 100;
}

// The browser launched last: the newest chromium child of this process.
function browserPid() {
  let best = null;
  for (const p of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    try {
      const s = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
      if (f[1] !== String(process.pid) || !fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').includes('chrom')) continue;
      if (!best || Number(f[19]) > best.start) best = { pid: p, start: Number(f[19]) };
    } catch { /* gone */ }
  }
  return best.pid;
}

async function opened(url, viewport, serviceWorkers = 'block', deviceScaleFactor = 1) {
  const browser = await launch();
  const pid = browserPid();
  const context = await browser.newContext({ viewport, serviceWorkers, deviceScaleFactor });
  const p = await context.newPage();
  await p.goto(url);
  return { browser, pid, p };
}

// ---- size ----
if (parts.includes('size')) {
  const before = page.sent().length;
  // A first visit: the service worker installs (its cache revalidates
  // what the page loaded: 304s).
  const { browser, p } = await opened(page.url + '?seed=1', { width: 1280, height: 800 }, 'allow');
  await p.waitForFunction(() => window.plasmascapeTest.ready());
  await p.keyboard.press('Enter');
  await p.waitForFunction(() => window.plasmascapeTest.retraces() > 70);
  await p.evaluate(() => navigator.serviceWorker.ready);
  await p.waitForTimeout(500);
  const files = page.sent().slice(before);
  // Then a WebP clip, whose encoder comes only now.
  await p.selectOption('#clip-kind', 'webp-2');
  await p.click('#clip');
  await p.waitForFunction(() => document.getElementById('clip').getAttribute('aria-pressed') === 'true');
  const later = page.sent().slice(before + files.length);
  await browser.close();
  let total = 0;
  console.log('size: what the page loads for a flight, gzip as served');
  for (const f of files) {
    total += f.bytes;
    console.log(`  ${kb(f.bytes).padStart(7)} KB  ${f.path}${f.bytes === 0 ? ' (304)' : ''}`);
  }
  console.log(`  ${kb(total).padStart(7)} KB  total, ${total} bytes (budget 150 KB)`);
  const encoder = later.reduce((n, f) => n + f.bytes, 0);
  console.log(`  then at the first WebP clip: ${kb(encoder)} KB (${later.map((f) => f.path).join(', ')})`);
}

// ---- first frame ----
if (parts.includes('first')) {
  const times = [];
  for (let i = 0; i < 10; ++i) {
    const { browser, p } = await opened(page.url + `?seed=${i + 1}`, { width: 1280, height: 800 });
    await p.mouse.click(640, 300);  // on the frame, as soon as the page is there
    await p.waitForFunction(() => window.plasmascapeTest.timings().firstFrame !== undefined, null, { timeout: 20000 });
    const t = await p.evaluate(() => window.plasmascapeTest.timings());
    times.push({ total: t.firstFrame - t.tap, tapAt: t.tap, keyAnswered: t.keyAnswered - t.tap });
    await browser.close();
  }
  const totals = times.map((t) => t.total);
  console.log('first frame: tap to the first mesh frame on the canvas, 10 loads');
  console.log(`  ${totals.map((t) => t.toFixed(0)).join(' ')} ms`);
  console.log(`  median ${median(totals).toFixed(0)} ms (budget 100 ms); the tap came ` +
    `${median(times.map((t) => t.tapAt)).toFixed(0)} ms after navigation, the key wait answered ` +
    `${median(times.map((t) => t.keyAnswered)).toFixed(0)} ms after it`);
}

// ---- CPU ----
// The page flying (Space held, or with `hold` null no key at all) against
// a reference page (bench/`reference`) at one size, `runs` runs: rows of
// text, the median ratio and each side's cores.
async function cpu(viewport, scale, hold = 'Space', reference = 'minimal.html', runs = 3) {
  const ratios = [];
  const rows = [];
  const cores = { page: [], reference: [] };
  for (let run = 0; run < runs; ++run) {
    const a = await opened(page.url + '?seed=1', viewport, 'block', scale);
    await a.p.waitForFunction(() => window.plasmascapeTest.ready());
    await a.p.keyboard.press('Enter');
    if (hold) await a.p.keyboard.down(hold);
    const b = await opened(minimal.url + reference, viewport, 'block', scale);
    const cdp = await a.p.context().newCDPSession(a.p);
    await cdp.send('Performance.enable');
    const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    await a.p.waitForTimeout(2000);
    const r0 = await a.p.evaluate(() => window.plasmascapeTest.retraces());
    const f0 = await a.p.evaluate(() => window.plasmascapeTest.framesDrawn());
    const ca = treeCpu(a.pid), cb = treeCpu(b.pid), ba = await busy();
    const t0 = Date.now();
    await a.p.waitForTimeout(seconds * 1000);
    const dt = (Date.now() - t0) / 1000;
    const pageCores = (treeCpu(a.pid) - ca) / dt;
    const minimalCores = (treeCpu(b.pid) - cb) / dt;
    const main = (await busy() - ba) / dt;
    const rate = ((await a.p.evaluate(() => window.plasmascapeTest.retraces())) - r0) / dt;
    const drawn = ((await a.p.evaluate(() => window.plasmascapeTest.framesDrawn())) - f0) / dt;
    const canvas = await a.p.evaluate(() => `${document.getElementById('canvas').width} x ${document.getElementById('canvas').height}`);
    await a.browser.close();
    await b.browser.close();
    ratios.push(pageCores / minimalCores);
    cores.page.push(pageCores);
    cores.reference.push(minimalCores);
    rows.push(`  run ${run + 1}: page ${pageCores.toFixed(3)} cores (main thread ${(100 * main).toFixed(0)} % busy) ` +
      `at ${rate.toFixed(1)} passes/s, ${drawn.toFixed(1)} frames drawn/s into ${canvas}, ` +
      `${reference.replace('.html', '')} ${minimalCores.toFixed(3)} cores, ratio ${(pageCores / minimalCores).toFixed(2)}`);
  }
  return { rows, ratio: median(ratios), cores };
}
for (const [part, viewport, scale, budget] of [['cpu', { width: 1280, height: 800 }, 1, 1.4],
  ['big', { width: 2560, height: 1440 }, 2, 1.5]]) {
  if (!parts.includes(part)) continue;
  const { rows, ratio, cores } = await cpu(viewport, scale, 'Space', 'minimal.html', 5);
  console.log(`CPU: the browser flying (Space held, ${viewport.width} x ${viewport.height}, device pixel ratio ` +
    `${scale}) against the minimal page, ${seconds} s each`);
  for (const r of rows) console.log(r);
  console.log(`  median ratio ${ratio.toFixed(2)} (budget ${budget})`);
  if (json) console.log(JSON.stringify({ part, ...cores }));
}
if (parts.includes('rest')) {
  const { rows, ratio, cores } = await cpu({ width: 1280, height: 800 }, 1, null, 'minimal.html?still');
  console.log(`CPU: the browser at rest (no key held, 1280 x 800) against a page showing a static ` +
    `image, ${seconds} s each`);
  for (const r of rows) console.log(r);
  console.log(`  median ratio ${ratio.toFixed(2)} (budget 1.1)`);
  if (json) console.log(JSON.stringify({ part: 'rest', ...cores }));
}

// ---- last ----
if (parts.includes('last')) {
  const { browser, p } = await opened(page.url + '?seed=1', { width: 1280, height: 800 });
  await p.waitForFunction(() => window.plasmascapeTest.ready());
  await p.keyboard.press('Enter');
  await p.keyboard.down('Space');
  const took = {};
  const start = Date.now();
  for (const after of [30, 300]) {
    await p.waitForTimeout(Math.max(0, start + after * 1000 - Date.now()));
    const download = p.waitForEvent('download');
    const t0 = Date.now();
    await p.click('#last');
    await download;
    took[after] = (Date.now() - t0) / 1000;
  }
  await browser.close();
  console.log(`last seconds: Save last 10 s, from the click to the download (load average ${os.loadavg()[0].toFixed(1)} ` +
    `on ${os.cpus().length} cores)`);
  console.log(`  after 30 s ${took[30].toFixed(2)} s, after 5 minutes ${took[300].toFixed(2)} s (budget 1.5 s), ` +
    `ratio ${(took[300] / took[30]).toFixed(2)} (budget 1.3)`);
}

// ---- video ----
if (parts.includes('video')) {
  const { browser, p } = await opened(page.url + '?seed=1', { width: 1280, height: 800 });
  await p.waitForFunction(() => window.plasmascapeTest.ready());
  await p.keyboard.press('Enter');
  await p.keyboard.down('Space');
  await p.waitForFunction(() => window.plasmascapeTest.retraces() > 70);
  const before = page.sent().length;
  await p.selectOption('#clip-kind', 'mp4-2');
  await p.click('#clip');
  await p.waitForFunction(() => document.getElementById('clip').getAttribute('aria-pressed') === 'true', null, { timeout: 20000 });
  const fetched = page.sent().slice(before).reduce((n, f) => n + f.bytes, 0);
  const r0 = await p.evaluate(() => window.plasmascapeTest.retraces());
  const t0 = Date.now();
  await p.waitForTimeout(seconds * 1000);
  const rate = (await p.evaluate(() => window.plasmascapeTest.retraces()) - r0) / ((Date.now() - t0) / 1000);
  const download = p.waitForEvent('download', { timeout: 60000 });
  const t1 = Date.now();
  await p.click('#clip');
  const saved = await download;
  const size = fs.statSync(await saved.path()).size;
  await browser.close();
  console.log(`video: a 640 x 400 MP4 recording for ${seconds} s (Space held; load average ${os.loadavg()[0].toFixed(1)} ` +
    `on ${os.cpus().length} cores)`);
  console.log(`  ${rate.toFixed(1)} passes a second (budget 65); the file ${kb(size)} KB, made ` +
    `${((Date.now() - t1) / 1000).toFixed(2)} s after Stop clip; its encoder ${kb(fetched)} KB gzip, fetched at the first video clip`);
}

await page.close();
await minimal.close();
