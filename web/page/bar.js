// The bar of actions: its buttons, Fullscreen, the seed field, the
// screenshot and the height map, and the downloads they make.
import { go } from './address.js';
import { clipSaved, startClip } from './clips.js';
import { $, clipButton, openFile, screen, seedField } from './elements.js';
import { errorOf, exports, flight, run, seedName, start } from './flights.js';
import { keyHint } from './keys.js';
import { saveLast } from './last.js';
import { compiled } from './load.js';
import { replay, replayError } from './replayer.js';
import { offerLink, shareLink, shared } from './share.js';
import { say } from './text.js';

export function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// The frame on screen as a PNG that carries the flight; its name, or
// null when there is no frame on screen.
export function saveScreenshot() {
  const m = exports();
  if (!m || !m._ps_web_screenshot()) return null;
  const name = `plasmascape-${seedName()}-${m._ps_web_retraces()}.png`;
  download(m.psReadFile('/frame.png'), name, 'image/png');
  return name;
}

// A landscape drawn at random from the seed's range (the option table's).
const kSeed = kPageRows.seed;
const randomSeed = () => kSeed.lo + Math.floor(Math.random() * (kSeed.hi - kSeed.lo + 1));
const only = (seed) => ({ values: { seed: [String(seed)] } });
const bar = {
  again: () => start(flight, true),
  new: () => {
    const seed = randomSeed();
    go(seed);
    start(only(seed), true);
  },
  fullscreen: () => {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
      return;
    }
    document.documentElement.requestFullscreen().catch((e) => {
      say(`Fullscreen: the browser refused it (${e.message || e.name}); try again with a click on Fullscreen`, true);
    });
  },
  screenshot: () => {
    const name = saveScreenshot();
    const m = exports();
    if (!name) say(`Screenshot: ${m ? errorOf(m) : 'there is no frame on screen; fly first'}`, true);
    else say(`Saved ${name}: the frame on screen, exact.`);
  },
  clip: () => {
    const m = exports();
    const b = clipButton;
    if (!m) {
      say('Record clip: fly first', true);
      return;
    }
    if (b.getAttribute('aria-pressed') !== 'true') {
      startClip(m);
      return;
    }
    clipSaved(m, m._ps_web_clip_stop());
  },
  share: () => shareLink().then((link) => {
    if (!link) {
      say('Share: fly first', true);
      return;
    }
    const copied = navigator.clipboard && navigator.clipboard.writeText
      ? navigator.clipboard.writeText(link) : Promise.reject(new Error('no clipboard'));
    copied.then(() => shared(link, 'Link copied'), () => offerLink(link));
  }),
  heightmap: () => heightmap(),
  last: () => saveLast(),
  open: () => openFile.click(),
  toggle: null,
};
// A button clicked keeps the keyboard where it was (on the landscape, for
// the keys); one pressed with the keyboard keeps it, but for those that
// start a flight, which give it to the landscape.
const kStartsAFlight = new Set(['again', 'new']);
for (const [id, action] of Object.entries(bar)) {
  const b = $(id);
  b.addEventListener('mousedown', (e) => e.preventDefault());
  if (!action) continue;
  b.addEventListener('click', () => {
    action();
    if (kStartsAFlight.has(id)) screen.focus({ preventScroll: true });
  });
}
const fullscreenButton = $('fullscreen');
if (!document.fullscreenEnabled) fullscreenButton.hidden = true;
document.addEventListener('fullscreenchange', () => {
  fullscreenButton.setAttribute('aria-pressed', String(!!document.fullscreenElement));
  keyHint();
});
// A seed typed in, checked in the field's own terms (the range and the
// message are the option table's), flies that landscape.
seedField.addEventListener('change', () => {
  const value = seedField.value.trim();
  if (!/^[0-9]{1,20}$/.test(value) || Number(value) < kSeed.lo || Number(value) > kSeed.hi) {
    say(kSeed.refused.replace('@NAME@', 'Seed').replace('@VALUE@', () => value), true);
    return;
  }
  go(Number(value));
  start(only(Number(value)), true);
  screen.focus({ preventScroll: true });
});

// The terrain's heights as the command line's --export-heightmap writes
// them, written by the second instance (below).
function heightmap() {
  if (!compiled || !run || run.seed === null) {
    say('Height map: wait for the landscape', true);
    return;
  }
  const seed = run.seed;
  replay([`seed=${seed}`, 'heightmap=/heightmap.png'], {}, '/heightmap.png').then((r) => {
    if (r.status !== 0 || !r.bytes) {
      say(`Height map: ${replayError(r)}`, true);
      return;
    }
    const name = `plasmascape-${seed}-heightmap.png`;
    download(r.bytes, name, 'image/png');
    say(`Saved ${name}: the heights 0..255, 150 x 150.`);
  });
}
