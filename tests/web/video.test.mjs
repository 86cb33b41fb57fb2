// The page's video clips: Record clip as MP4 and WebM in Chromium and as
// WebM in Firefox, each file probed and decoded by Debian's ffprobe and
// ffmpeg and held to the native build: the stream's description, every
// frame's time (the native --clip of the same passes has the same), each
// frame's colours against the native dump of the pass on screen at its
// moment, a frame the browser's own <video> shows, and the flight in the
// file flown again by the native --keys.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { hook, launch, launchFirefox, missingFirefox, nativeBin, nativeWords, readIndexedPng, serve } from './harness.mjs';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plasmascape-video-'));
after(() => fs.rmSync(dir, { recursive: true, force: true }));

const kRate = 60;
// The lowest PSNR a frame may have against the exact frame, by scale.
const kLeastPsnr = { 2: 35, 4: 38 };
// The clip's pass (counted from its first) on screen at video frame j.
const passAt = (j) => Math.floor((j * 125875) / (kRate * 1796));
// The first video frame of clip pass k (formats/video.h).
const firstFrameOf = (k) => Math.ceil((k * kRate * 1796) / 125875);

function probe(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v', '-count_frames', '-show_entries',
    'stream=codec_name,width,height,sample_aspect_ratio,r_frame_rate,nb_read_frames:packet=pts_time,flags',
    '-of', 'json', file]);
  return JSON.parse(out);
}

// The frames of `file` as RGB, `w` x `h` each.
function decode(file, w, h) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
    { maxBuffer: 1 << 30 });
  const size = w * h * 3;
  return Array.from({ length: raw.length / size }, (_, i) => raw.subarray(i * size, (i + 1) * size));
}

// A dumped frame, each pixel a `scale` x `scale` block, as RGB.
function expected(frame, scale) {
  const w = 320 * scale;
  const out = Buffer.alloc(w * 200 * scale * 3);
  for (let y = 0; y < 200 * scale; ++y) {
    for (let x = 0; x < w; ++x) {
      const c = frame.pixels[Math.floor(y / scale) * 320 + Math.floor(x / scale)];
      frame.palette.copy(out, (y * w + x) * 3, c * 3, c * 3 + 3);
    }
  }
  return out;
}

// PSNR of RGB(A) `a` against RGB `b`, every `step` bytes of `a` a pixel.
function psnr(a, b, step = 3) {
  let sum = 0;
  for (let i = 0, k = 0; k < b.length; i += step, k += 3) {
    for (let c = 0; c < 3; ++c) sum += (a[i + c] - b[k + c]) ** 2;
  }
  const mse = sum / b.length;
  return mse === 0 ? 99 : 10 * Math.log10((255 * 255) / mse);
}

// Playwright's page (Chromium) or Puppeteer's (Firefox) waiting for
// fn(arg), up to 30 s.
const waitFor = (page, fn, arg = null) => (page.selectOption
  ? page.waitForFunction(fn, arg, { timeout: 30000 }) : page.waitForFunction(fn, { timeout: 30000 }, arg));
const waitForRetraces = (page, n) => waitFor(page, (k) => window.plasmascapeTest.retraces() >= k, n);

// Records a clip of `kind` ("mp4-2") of a turning flight in `page`; its
// passes, frames and file.
async function record(page, kind) {
  await page.keyboard.press('Enter');
  await (page.selectOption ? page.selectOption('#clip-kind', kind) : page.select('#clip-kind', kind));
  await waitForRetraces(page, 80);
  await page.click('#clip');
  await waitFor(page, () => document.getElementById('clip').getAttribute('aria-pressed') === 'true');
  const from = await hook(page, 'retraces');
  await waitForRetraces(page, from + 200);
  await page.click('#clip');
  await waitFor(page, () => window.plasmascapeTest.lastVideo() !== null);
  const clip = await hook(page, 'lastVideo');
  assert.match(await hook(page, 'notice'), /^Saved plasmascape-42-\d{8}-\d{6}(-\d+)?\.(mp4|webm)\.$/);
  return { ...clip, bytes: Buffer.from(clip.file, 'base64') };
}

// What the browser's own <video> shows of `bytes` at video frame j, drawn
// to a canvas: RGBA.
const played = (page, bytes, type, j, w, h) => page.evaluate(async ([b64, t, at, width, height]) => {
  const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const video = document.createElement('video');
  video.muted = true;
  const url = URL.createObjectURL(new Blob([bytes], { type: t }));
  video.src = url;
  await new Promise((r, e) => { video.onloadeddata = r; video.onerror = () => e(new Error(`the video did not load (${video.error && video.error.message})`)); });
  video.currentTime = at;
  await new Promise((r) => { video.onseeked = r; });
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  context.drawImage(video, 0, 0, width, height);
  // The pixels as base64: a plain array of millions of numbers is more
  // than Firefox's remote protocol carries well.
  const data = context.getImageData(0, 0, width, height).data;
  let text = '';
  for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
  const shown = [video.videoWidth, video.videoHeight, btoa(text)];
  // Its decoder let go at once: a browser keeps only so many.
  video.removeAttribute('src');
  video.load();
  URL.revokeObjectURL(url);
  return shown;
}, [bytes.toString('base64'), type, (j + 0.5) / kRate, w, h]).then(([width, height, rgba]) => [width, height, Buffer.from(rgba, 'base64')]);

// Every check of a clip the page recorded.
async function check(page, kind, clip) {
  const [type, scaleText] = kind.split('-');
  const scale = Number(scaleText);
  const [w, h] = [320 * scale, 200 * scale];
  const file = path.join(dir, `${kind}-${Date.now()}.${type}`);
  fs.writeFileSync(file, clip.bytes);
  const passes = clip.last - clip.first + 1;
  assert.equal(clip.frames, firstFrameOf(passes), `${clip.frames} frames for ${passes} passes`);

  const info = probe(file);
  const stream = info.streams[0];
  assert.deepEqual([stream.codec_name, stream.width, stream.height, stream.sample_aspect_ratio, stream.r_frame_rate],
    [type === 'mp4' ? 'h264' : 'vp9', w, h, '5:6', `${kRate}/1`]);
  assert.equal(Number(stream.nb_read_frames), clip.frames);
  const packets = info.packets.map((p) => ({ t: Number(p.pts_time), key: p.flags.startsWith('K') }))
    .sort((a, b) => a.t - b.t);
  packets.forEach((p, j) => assert.ok(Math.abs(p.t - j / kRate) < 0.0015, `frame ${j} at ${p.t} s`));
  const keys = packets.map((p, j) => (p.key ? j : -1)).filter((j) => j >= 0);
  assert.equal(keys[0], 0);
  keys.concat(packets.length).forEach((j, i) => i && assert.ok(j - keys[i - 1] <= 2 * kRate, 'a key frame every 2 s'));

  // The native clip of the same passes of the flight the file carries:
  // the same frames at the same times.
  const native = path.join(dir, `native-${path.basename(file)}`);
  execFileSync(nativeBin, ['--headless', '--keys', file, '--clip', native, '--clip-scale', String(scale),
    '--clip-rate', String(kRate), '--from', String(clip.first), '--to', String(clip.last)]);
  assert.deepEqual(probe(native).packets.map((p) => Number(p.pts_time)).sort((a, b) => a - b),
    packets.map((p) => p.t));

  // Each frame against the pass it shows, flown again natively from the file.
  const dump = path.join(dir, `dump-${path.basename(file)}`);
  execFileSync(nativeBin, ['--headless', '--keys', file, '--dump', dump]);
  const dumped = fs.readdirSync(dump).sort();
  assert.ok(dumped.length > clip.last, 'the flight in the file reaches the clip\'s last pass');
  const exact = (k) => expected(readIndexedPng(path.join(dump, dumped[clip.first + k])), scale);
  const cache = new Map();
  const at = (k) => (cache.has(k) ? cache.get(k) : cache.set(k, exact(k)).get(k));
  const frames = decode(file, w, h);
  assert.equal(frames.length, clip.frames);
  frames.forEach((f, j) => {
    const k = passAt(j);
    const own = psnr(f, at(k));
    assert.ok(own >= kLeastPsnr[scale], `frame ${j} (pass ${clip.first + k}): ${own.toFixed(1)} dB`);
    for (const other of [k - 1, k + 1]) {
      if (other < 0 || other >= passes || at(other).equals(at(k))) continue;
      assert.ok(own > psnr(f, at(other)), `frame ${j} is closer to pass ${clip.first + other}`);
    }
  });

  // The browser's own player: 640 x 480 or 1280 x 960 shown; a frame
  // drawn at the stored size is the pass of its moment.
  const j = Math.floor(clip.frames / 2);
  const [shownW, shownH, rgba] = await played(page, clip.bytes, `video/${type}`, j, w, h);
  assert.deepEqual([shownW * 3, shownH * 4].map((v) => v > 0), [true, true]);
  const own = psnr(rgba, at(passAt(j)), 4);
  assert.ok(own >= kLeastPsnr[scale] - 3, `the <video>'s frame ${j}: ${own.toFixed(1)} dB`);
}

const kQuery = `?seed=42&keys=${encodeURIComponent('0 down SPACE')}`;

// The native program's own clips, as a user posts them, played by the
// browser's <video>: shown at 4:3, and at each of a few moments a frame
// drawn at the stored size is the pass on screen then, nearer it than the
// passes before and after; each kind at each of its scales.
const kNativePlayed = [['mp4', 2], ['mp4', 4], ['webm', 2], ['webm', 4]];
async function checkNativePlays(page, type, scale) {
  const script = path.join(dir, 'plays.txt');
  fs.writeFileSync(script, 'seed 42\n0 down SPACE\n150 down ESC\n');
  const own = fs.mkdtempSync(path.join(dir, 'plays-'));
  const file = path.join(own, `plays.${type}`);
  execFileSync(nativeBin, ['--headless', '--keys', script, '--clip', file, '--clip-scale', String(scale)]);
  const dump = path.join(own, 'dump');
  execFileSync(nativeBin, ['--headless', '--keys', script, '--dump', dump]);
  const dumped = fs.readdirSync(dump).sort();
  const exact = (k) => expected(readIndexedPng(path.join(dump, dumped[k])), scale);
  const [w, h] = [320 * scale, 200 * scale];
  for (const j of [3, 64, 120]) {
    const [shownW, shownH, rgba] = await played(page, fs.readFileSync(file), `video/${type}`, j, w, h)
      .catch((e) => assert.fail(`${type} at scale ${scale}, frame ${j}: ${e.message}`));
    // 4:3 to the pixel: a WebM's display size is its width narrowed (533 x 400).
    assert.ok(Math.abs(shownW * 3 - shownH * 4) <= 4, `${type} at scale ${scale} is shown ${shownW} x ${shownH}`);
    const k = passAt(j);
    const db = psnr(rgba, exact(k), 4);
    assert.ok(db >= kLeastPsnr[scale] - 3, `${type} at scale ${scale}, frame ${j}: ${db.toFixed(1)} dB`);
    for (const other of [k - 1, k + 1]) {
      if (exact(other).equals(exact(k))) continue;
      assert.ok(db > psnr(rgba, exact(other), 4), `${type} at scale ${scale}: frame ${j} is nearer pass ${other}`);
    }
  }
}

// Open flight of a video: the native MP4 and WebM of a short flight, each
// with its flight moved to its end behind 8 MiB of what a reader passes
// over (a free box; a Void element), as a file written without its index
// first has it; a copy with its flight changed, and one cut short in the
// middle. What the page says of each is what the native program says.
const kPassOver = 8 << 20;
function openFixtures() {
  const script = path.join(dir, 'open.txt');
  fs.writeFileSync(script, 'seed 7\n0 down SPACE\n40 down ESC\n');
  const made = (type) => {
    const file = path.join(dir, `made.${type}`);
    execFileSync(nativeBin, ['--headless', '--keys', script, '--clip', file, '--clip-scale', '2'], { stdio: 'ignore' });
    return fs.readFileSync(file);
  };
  const u32 = (n) => Buffer.from([n >>> 24, (n >>> 16) & 0xFF, (n >>> 8) & 0xFF, n & 0xFF]);
  // MP4's top-level boxes, by type.
  const mp4 = made('mp4');
  const boxes = {};
  for (let i = 0; i < mp4.length; i += mp4.readUInt32BE(i)) boxes[mp4.toString('latin1', i + 4, i + 8)] = mp4.subarray(i, i + mp4.readUInt32BE(i));
  const free = Buffer.concat([u32(8 + kPassOver), Buffer.from('free'), Buffer.alloc(kPassOver)]);
  const mp4AtEnd = Buffer.concat([boxes.ftyp, free, boxes.mdat, boxes.moov]);
  // WebM: the EBML header, then the Segment's elements (EBML's numbers:
  // their length told by the first byte's leading zeros).
  const webm = made('webm');
  const vint = (i, keep) => {
    const length = Math.clz32(webm[i]) - 23;
    let v = keep ? webm[i] : webm[i] & (0xFF >> length);
    for (let k = 1; k < length; ++k) v = v * 256 + webm[i + k];
    return [v, length];
  };
  const element = (i) => {
    const [id, a] = vint(i, true);
    const [size, b] = vint(i + a, false);
    return { id, at: i, body: i + a + b, end: i + a + b + size };
  };
  const header = element(0);
  const segment = element(header.end);
  const inSegment = [];
  for (let i = segment.body; i < webm.length; i = inSegment[inSegment.length - 1].end) inSegment.push(element(i));
  const ours = (e) => e.id === 0x1254C367 && webm.subarray(e.at, e.end).includes('PLASMASCAPE');
  const bytesOf = (e) => webm.subarray(e.at, e.end);
  const voidElement = Buffer.concat([Buffer.from([0xEC, 0x01, 0, 0, 0]), u32(kPassOver), Buffer.alloc(kPassOver)]);
  const webmAtEnd = Buffer.concat([webm.subarray(0, header.end), Buffer.from([0x18, 0x53, 0x80, 0x67, 0x01, 255, 255, 255, 255, 255, 255, 255]),
    ...inSegment.filter((e) => !ours(e)).map(bytesOf), voidElement, ...inSegment.filter(ours).map(bytesOf)]);
  assert.ok(inSegment.filter(ours).length === 1 && inSegment.some((e) => e.id === 0x1254C367 && !ours(e)),
    'the native WebM has a Tags without the flight before the one with it');
  const changed = (b) => {
    const out = Buffer.from(b);
    out[out.indexOf('seed 7') + 5] = 0x38;  // seed 8: its check line no longer holds
    return out;
  };
  return [['flight-at-end.mp4', mp4AtEnd], ['flight-at-end.webm', webmAtEnd],
    ['changed.mp4', changed(mp4AtEnd)], ['changed.webm', changed(webmAtEnd)],
    ['cut.mp4', mp4AtEnd.subarray(0, kPassOver / 2)], ['cut.webm', webmAtEnd.subarray(0, kPassOver / 2)]];
}

// Opens each fixture in `page` (by its file input); for each, what the
// page said and how many of the file's bytes it read.
async function openEach(page, fixtures) {
  await page.evaluate(() => {
    window.sliced = 0;
    const slice = Blob.prototype.slice;
    Blob.prototype.slice = function (...args) {
      const part = slice.apply(this, args);
      window.sliced += part.size;
      return part;
    };
  });
  const out = [];
  for (const [name, bytes] of fixtures) {
    await page.evaluate(([n, b64]) => {
      window.sliced = 0;
      const data = new DataTransfer();
      data.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], n));
      const input = document.getElementById('open-file');
      input.files = data.files;
      input.dispatchEvent(new Event('change'));
    }, [name, bytes.toString('base64')]);
    await waitFor(page, (n) => new RegExp(`^(Flying |Open flight: )${n.replace('.', '\\.')}`).test(window.plasmascapeTest.notice()), name);
    out.push({ name, size: bytes.length, notice: await hook(page, 'notice'), read: await page.evaluate(() => window.sliced) });
  }
  return out;
}

// Every fixture: the flight flown, or the native program's words; never
// more read than its headers and its flight.
function checkOpened(opened, fixtures) {
  for (const [name, bytes] of fixtures) fs.writeFileSync(path.join(dir, name), bytes);
  for (const { name, size, notice, read } of opened) {
    const words = nativeWords(dir, name);
    assert.equal(notice, words === null ? `Flying ${name}: the flight it carries.` : `Open flight: ${words}`);
    assert.ok(read < size / 8, `${name}: ${read} of its ${size} bytes read`);
  }
  const said = Object.fromEntries(opened.map((o) => [o.name, o.notice]));
  assert.match(said['changed.webm'], /the flight in this WebM is damaged; /);
  assert.match(said['cut.mp4'], /this MP4 is cut short \(truncated\) before its flight; /);
}

describe('Record clip as a video, and the native clips played, in Chromium', () => {
  let server = null;
  let browser = null;
  before(async () => {
    server = await serve();
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    server?.close();
  });
  for (const kind of ['mp4-2', 'webm-4']) {
    test(`${kind}: the native file's frames and times, each frame its pass, its flight flown again`, async () => {
      const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 960, height: 760 } });
      const page = await context.newPage();
      await page.goto(server.url + kQuery);
      await page.waitForFunction(() => window.plasmascapeTest.ready() && window.plasmascapeTest.seed() !== null);
      await check(page, kind, await record(page, kind));
      await context.close();
    });
  }
  test('the native MP4 and WebM at scales 2 and 4 played: shown at 4:3, each frame its pass', async () => {
    const page = await browser.newPage();
    await page.goto(server.url + kQuery);
    for (const [type, scale] of kNativePlayed) await checkNativePlays(page, type, scale);
  });
});

describe('Open flight of a video, in Chromium', () => {
  test('a flight at the end of an MP4 and a WebM flown, reading its headers; a damaged one refused in the native words', async () => {
    const fixtures = openFixtures();
    const server = await serve();
    const browser = await launch();
    try {
      const page = await browser.newPage();
      await page.goto(server.url + kQuery);
      await page.waitForFunction(() => window.plasmascapeTest.ready() && window.plasmascapeTest.seed() !== null);
      checkOpened(await openEach(page, fixtures), fixtures);
    } finally {
      await browser.close();
      server.close();
    }
  });
});

const noFirefox = missingFirefox();
describe('Save last 10 s as a video, and Open flight of one, in Chromium', () => {
  let server = null;
  let browser = null;
  before(async () => {
    server = await serve();
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    server?.close();
  });
  test('mp4-2 from the kept frames: the checks of Record clip; the page flies the file it saved', async () => {
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 960, height: 760 } });
    const page = await context.newPage();
    await page.goto(server.url + kQuery);
    await page.waitForFunction(() => window.plasmascapeTest.ready() && window.plasmascapeTest.seed() !== null);
    await page.keyboard.press('Enter');
    await page.selectOption('#clip-kind', 'mp4-2');
    await waitForRetraces(page, 250);
    const download = page.waitForEvent('download', { timeout: 60000 });
    await page.click('#last');
    const saved = await download;
    const args = await hook(page, 'lastReplay');
    const word = (name) => Number(args.find((a) => a.startsWith(`${name}=`)).slice(name.length + 1));
    const [first, last] = [word('from'), word('to')];
    assert.equal(first, 0);
    assert.equal(saved.suggestedFilename(), `plasmascape-42-${last}.mp4`);
    const bytes = fs.readFileSync(await saved.path());
    await check(page, 'mp4-2', { first, last, frames: firstFrameOf(last - first + 1), bytes });

    const file = path.join(dir, 'saved.mp4');
    fs.writeFileSync(file, bytes);
    await page.setInputFiles('#open-file', file);
    await waitFor(page, () => /^Flying saved\.mp4/.test(window.plasmascapeTest.notice()));
    await waitFor(page, () => window.plasmascapeTest.exitStatus() === 0);
    await context.close();
  });
});

describe('Record clip as a video, in Firefox', { skip: noFirefox ? `missing ${noFirefox}` : false }, () => {
  let server = null;
  let browser = null;
  before(async () => {
    server = await serve();
    browser = await launchFirefox();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  // Firefox's VP9 encoder leaves a key frame's colour space unknown, which
  // FFmpeg reads as BT.601 (34.8 dB at best): the page's file says BT.709.
  test('the choice has the kinds Firefox encodes; webm-2 as in Chromium', async () => {
    const page = await browser.newPage();
    await page.setViewport({ width: 960, height: 760 });
    await page.goto(server.url + kQuery);
    await page.waitForFunction(() => window.plasmascapeTest.ready() && window.plasmascapeTest.seed() !== null);
    // Its downloads open a panel that takes the focus: the file is taken
    // from the page instead.
    await page.evaluate(() => { HTMLAnchorElement.prototype.click = () => {}; });
    const clip = await record(page, 'webm-2');
    // A kind is offered where the browser says it encodes it (Debian's
    // Firefox ESR encodes VP9, and H.264 only where its system has a codec).
    const [offered, encoded] = await page.evaluate(async () => {
      const asked = async (codec) => (await VideoEncoder.isConfigSupported({ codec, width: 1280, height: 800 })).supported;
      await new Promise((r) => setTimeout(r, 500));
      return [[...document.querySelectorAll('#clip-kind option:not([disabled])')].map((o) => o.value).filter((v) => /^(mp4|webm)/.test(v)),
        [await asked('avc1.640028') ? ['mp4-2', 'mp4-4'] : [], await asked('vp09.00.40.08') ? ['webm-2', 'webm-4'] : []].flat()];
    });
    assert.ok(encoded.includes('webm-2'));
    assert.deepEqual(offered, encoded);
    await check(page, 'webm-2', clip);
  });
  test('the native MP4 and WebM at scales 2 and 4 as in Chromium', async () => {
    const page = await browser.newPage();
    await page.goto(server.url + kQuery);
    for (const [type, scale] of kNativePlayed) await checkNativePlays(page, type, scale);
  });
  test('Open flight of a video as in Chromium', async () => {
    const fixtures = openFixtures();
    const page = await browser.newPage();
    await page.goto(server.url + kQuery);
    await page.waitForFunction(() => window.plasmascapeTest.ready() && window.plasmascapeTest.seed() !== null);
    checkOpened(await openEach(page, fixtures), fixtures);
  });
});
