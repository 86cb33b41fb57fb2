// The app: the screen's wake lock while flying, and the browser tests'
// hook.
import { lastVideo, lastVideoFile } from './clips.js';
import { framesDrawn } from './drawing.js';
import { canvas, notice, text, timings } from './elements.js';
import { exports, run } from './flights.js';
import { lastReplay } from './last.js';
import { flightScript, shareLink } from './share.js';

export function wakeLock(r) {
  if (!navigator.wakeLock || document.hidden || r.lock) return;
  navigator.wakeLock.request('screen').then((lock) => {
    if (run === r && r.graphics) r.lock = lock;
    else lock.release();
    lock.addEventListener('release', () => { if (r.lock === lock) r.lock = null; });
  }, () => {});
}
export function release(r) {
  if (r.lock) {
    r.lock.release().catch(() => {});
    r.lock = null;
  }
}

// For the browser tests.
window.plasmascapeTest = {
  ready: () => !!exports() && typeof exports()._ps_web_retraces === 'function',
  videoMemory: () => {
    const m = run.module;
    const p = m._ps_web_video_memory();
    return Array.from(m.HEAPU8.subarray(p, p + 64000));
  },
  palette: () => {
    const m = run.module;
    const p = m._ps_web_palette();
    return Array.from(m.HEAPU8.subarray(p, p + 768));
  },
  // What the canvas shows, read back: { w, h, data } (R, G, B, A).
  shown: () => {
    const ctx = canvas.getContext('2d', { alpha: false });
    return { w: canvas.width, h: canvas.height,
      data: Array.from(ctx.getImageData(0, 0, canvas.width, canvas.height).data) };
  },
  retraces: () => run.module._ps_web_retraces(),
  videoMode: () => run.module._ps_web_video_mode(),
  exitStatus: () => (run ? run.status : undefined),
  seed: () => (run ? run.seed : null),
  text: () => text.textContent,
  notice: () => notice.textContent,
  shareLink: () => shareLink(),
  flightScript: () => flightScript(),
  lastReplay: () => lastReplay,
  // The last video clip recorded: its first and last passes, and frames.
  lastVideo: () => (lastVideo && lastVideoFile ? {
    first: lastVideo.first, last: lastVideo.last, frames: lastVideo.frames,
    file: btoa(Array.from(lastVideoFile, (b) => String.fromCharCode(b)).join('')),
  } : null),
  timings: () => ({ ...timings }),
  framesDrawn: () => framesDrawn,
};
