// What the browser tests stand on: the page served from build/web/site on
// 127.0.0.1, Debian's Chromium driven by playwright-core, the native
// headless binary's frames for comparison.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

import { serve as serveStatic } from '../../scripts/serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '../..');
// The web build's folder, and in it the site: the page's files alone.
export const webBuildDir = process.env.PLASMASCAPE_WEB_BUILD || path.join(sourceDir, 'build/web');
export const webDir = process.env.PLASMASCAPE_WEB_DIR || path.join(webBuildDir, 'site');
export const nativeBin = process.env.PLASMASCAPE_BIN || path.join(sourceDir, 'build/release/plasmascape');
export const chromiumPath = process.env.PLASMASCAPE_CHROMIUM || '/usr/bin/chromium';

// What is missing to run the browser tests, or null.
export function missingPrerequisite() {
  for (const f of ['index.html', 'page.js', 'plasmascape.js', 'plasmascape.wasm']) {
    if (!fs.existsSync(path.join(webDir, f))) return `${path.join(webDir, f)} (run make web)`;
  }
  if (!fs.existsSync(chromiumPath)) return `${chromiumPath} (run scripts/install-deps)`;
  if (!fs.existsSync(path.join(sourceDir, 'node_modules/playwright-core'))) {
    return 'node_modules/playwright-core (run scripts/install-deps)';
  }
  if (!fs.existsSync(nativeBin)) return `${nativeBin} (run make build)`;
  return null;
}

// The page served from build/web/site on a free port of 127.0.0.1, gzipped.
export async function serve(root = webDir) {
  return serveStatic(root);
}

// Debian's Chromium, headless; `extra` switches are added to its own.
export async function launch(extra = []) {
  const { chromium } = await import(path.join(sourceDir, 'node_modules/playwright-core/index.mjs'));
  return chromium.launch({
    executablePath: chromiumPath,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...extra],
  });
}

// Opens the page and waits for the program's key list.
export async function open(browser, base, query = '') {
  const page = await browser.newPage({ viewport: { width: 960, height: 760 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(base + query);
  await page.waitForFunction(() => window.plasmascapeTest && window.plasmascapeTest.ready());
  return page;
}

export const hook = (page, name) => page.evaluate((n) => window.plasmascapeTest[n](), name);

export const videoMemory = async (page) => Buffer.from(await hook(page, 'videoMemory'));

// One server and one browser for the tests of a file: started before the
// first, closed after the last. `shared.openIn(options, query)` opens a
// page in a context of its own (960 x 760 unless `options` say otherwise),
// its errors kept in page.errors, loaded up to the program's key list.
export function shareBrowser() {
  const shared = { server: null, browser: null };
  shared.openIn = async (options, query = '') => {
    const context = await shared.browser.newContext({ viewport: { width: 960, height: 760 }, ...options });
    const page = await context.newPage();
    page.errors = [];
    page.on('pageerror', (e) => page.errors.push(e.message));
    await page.goto(shared.server.url + query);
    await page.waitForFunction(() => window.plasmascapeTest.ready() && window.plasmascapeTest.seed() !== null);
    return page;
  };
  before(async () => {
    shared.server = await serve();
    shared.browser = await launch();
  });
  after(async () => {
    await shared.browser?.close();
    shared.server?.close();
  });
  return shared;
}

// Waits for the page's module to be ready, across reloads (a page whose
// context is being replaced throws), for up to 10 s. For Playwright's and
// Puppeteer's pages alike.
export async function waitUntilReady(page) {
  for (let i = 0; i < 100; ++i) {
    try {
      if (await page.evaluate(() => !!(window.plasmascapeTest && window.plasmascapeTest.ready()))) return;
    } catch { /* reloading */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the page did not load');
}

// Waits until the machine has begun `n` retraces.
export async function waitForRetraces(page, n) {
  await page.waitForFunction((k) => window.plasmascapeTest.retraces() >= k, n, { timeout: 20000 });
}

// Holds a key (by KeyboardEvent.code) for at least `ms`, long enough for the
// frame loop to read it down: a press and release within one pass is lost,
// as on the PC.
export async function hold(page, code, ms) {
  await page.keyboard.down(code);
  await new Promise((r) => setTimeout(r, ms));
  await page.keyboard.up(code);
}

// The native headless run's frames, as the indices and PLTE of its dump.
// With `script`, the run gets that key script.
export function nativeFrames(args, frames, script = null) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plasmascape-web-'));
  try {
    const dump = path.join(dir, 'frames');
    const keys = [];
    if (script !== null) {
      fs.writeFileSync(path.join(dir, 'keys.txt'), script);
      keys.push('--keys', path.join(dir, 'keys.txt'));
    }
    execFileSync(nativeBin, ['--headless', ...args, ...keys, '--frames', String(frames), '--dump', dump],
      { stdio: ['ignore', 'ignore', 'inherit'] });
    return fs.readdirSync(dump).sort().map((f) => readIndexedPng(path.join(dump, f)));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The native program's words for --keys `name` in `dir`, as the page gives
// them (after "Open flight: "); null when it flies the file.
export function nativeWords(dir, name) {
  try {
    execFileSync(nativeBin, ['--headless', '--frames', '1', '--keys', name], { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
    return null;
  } catch (e) {
    return e.stderr.toString().trim().replace(/^plasmascape: /, '').replace(/; see 'plasmascape --help'$/, '');
  }
}

// An 8-bit indexed or grey PNG: { width, height, pixels: Buffer of indices
// or greys, palette: Buffer of RGB (null for grey) }.
export function readIndexedPng(file) {
  const data = fs.readFileSync(file);
  let pos = 8;
  let width = 0, height = 0, palette = null;
  const idat = [];
  while (pos < data.length) {
    const len = data.readUInt32BE(pos);
    const type = data.toString('latin1', pos + 4, pos + 8);
    const body = data.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 3 && body[9] !== 0)) throw new Error(`${file}: not 8-bit indexed or grey`);
    } else if (type === 'PLTE') {
      palette = Buffer.from(body);
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const pixels = Buffer.alloc(width * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    const row = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
    for (let x = 0; x < width; ++x) {
      const a = x > 0 ? pixels[y * width + x - 1] : 0;
      const b = y > 0 ? pixels[(y - 1) * width + x] : 0;
      const c = x > 0 && y > 0 ? pixels[(y - 1) * width + x - 1] : 0;
      let v = row[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * width + x] = v & 0xFF;
    }
  }
  return { width, height, pixels, palette };
}

// Index of the first differing byte of two frames, or -1.
export function firstDifference(a, b) {
  if (a.length !== b.length) return 0;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return i;
  return -1;
}

// Runs in the page: the canvas against a model of the picture made from
// video memory and the palette registers; null, or the first wrong pixel.
export function showsTheFrame() {
  const t = window.plasmascapeTest;
  const vram = t.videoMemory();
  const pal = t.palette().map((c) => (c << 2) | (c >> 4));
  const { w, h, data } = t.shown();
  const k = Math.max(1, Math.min(Math.floor(w / 320), Math.floor(h / 200)));
  const taps = (size, out) => {
    const crisp = size * k;
    const list = [];
    for (let i = 0; i < out; ++i) {
      const u = Math.min(Math.max((i + 0.5) * crisp / out - 0.5, 0), crisp - 1);
      const c0 = Math.floor(u);
      const c1 = Math.min(c0 + 1, crisp - 1);
      let s0 = Math.floor(c0 / k), s1 = Math.floor(c1 / k);
      let wt = s0 === s1 ? 0 : Math.floor((u - c0) * 256 + 0.5);
      if (wt === 0) s1 = s0;
      if (wt === 256) { s0 = s1; wt = 0; }
      list.push([s0, s1, wt]);
    }
    return list;
  };
  const cols = taps(320, w);
  const rows = taps(200, h);
  const mix = (a, b, wt) => (a * (256 - wt) + b * wt) >> 8;
  const at = (x, y, ch) => pal[3 * vram[y * 320 + x] + ch];
  for (let y = 0; y < h; ++y) {
    const [r0, r1, rw] = rows[y];
    for (let x = 0; x < w; ++x) {
      const [c0, c1, cw] = cols[x];
      for (let ch = 0; ch < 3; ++ch) {
        const want = mix(mix(at(c0, r0, ch), at(c1, r0, ch), cw), mix(at(c0, r1, ch), at(c1, r1, ch), cw), rw);
        const got = data[4 * (y * w + x) + ch];
        if (got !== want) return `pixel ${x},${y} of ${w}x${h} channel ${ch}: ${got}, not ${want}`;
      }
    }
  }
  return null;
}

// Debian's Firefox ESR, headless, driven by puppeteer-core over WebDriver
// BiDi; null when either is missing.
export const firefoxPath = process.env.PLASMASCAPE_FIREFOX || '/usr/bin/firefox-esr';
export function missingFirefox() {
  if (!fs.existsSync(firefoxPath)) return `${firefoxPath} (run scripts/install-deps web)`;
  if (!fs.existsSync(path.join(sourceDir, 'node_modules/puppeteer-core'))) {
    return 'node_modules/puppeteer-core (run scripts/install-deps web)';
  }
  return null;
}
// `prefs` are set in its profile beside puppeteer's own.
export async function launchFirefox(prefs = {}) {
  const { default: puppeteer } = await import(path.join(sourceDir, 'node_modules/puppeteer-core/lib/puppeteer/puppeteer-core.js'));
  return puppeteer.launch({ browser: 'firefox', protocol: 'webDriverBiDi', executablePath: firefoxPath, headless: true,
    extraPrefsFirefox: prefs });
}

// Firefox and the page's server for a test file or suite, as shareBrowser
// gives Chromium. `shared.openIn(query, viewport)` opens a page (960 x 760
// unless said), its errors kept in page.errors, loaded up to the program's
// key list.
export function shareFirefox() {
  const shared = { server: null, browser: null };
  shared.openIn = async (query, viewport = { width: 960, height: 760 }) => {
    const page = await shared.browser.newPage();
    await page.setViewport(viewport);
    page.errors = [];
    page.on('pageerror', (e) => page.errors.push(e.message));
    await page.goto(shared.server.url + query);
    await page.waitForFunction(() => window.plasmascapeTest && window.plasmascapeTest.ready() &&
      window.plasmascapeTest.seed() !== null);
    return page;
  };
  before(async () => {
    shared.server = await serve();
    shared.browser = await launchFirefox();
  });
  after(async () => {
    await shared.browser?.close();
    await shared.server?.close();
  });
  return shared;
}
