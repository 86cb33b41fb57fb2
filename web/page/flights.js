// Flights: one instance of the module each, its hooks
// (web/bridge/web_page.cpp), the key that starts it, and the page's ways
// into the running one.
import { argv, files } from './address.js';
import { release, wakeLock } from './app.js';
import { clipSaved, endClip, webp } from './clips.js';
import { loop } from './drawing.js';
import { hint, screen, seedField, text, timings } from './elements.js';
import { held, keyHint } from './keys.js';
import { compiled, factory, failed, loadFailure } from './load.js';
import { lasting, line, say } from './text.js';

export let run = null;      // the flight on screen
export let pending = null;  // the first flight, until plasmascape.js is in
export let flight = null;   // what the current flight started from

// A new instance for `f`; the one before it, if any, is stopped. With
// `autostart` the key wait is answered as soon as it begins.
export function start(f, autostart) {
  flight = f;
  if (failed) return;
  if (!factory) {
    pending = { flight: f, autostart };
    return;
  }
  pending = null;
  if (!lasting) say('');
  endClip();
  stop();
  text.textContent = '';
  screen.classList.remove('graphics');
  hint.hidden = false;
  hint.textContent = 'Tap or press any key to fly';
  const r = {
    module: null, ready: false, waiter: null, start: !!autostart, graphics: false,
    exited: false, status: undefined, seed: null, lock: null,
  };
  run = r;
  const texts = files(f);
  const m = {
    thisProgram: 'plasmascape',
    arguments: argv(f),
    print: (s) => { if (run === r) line(s); },
    printErr: (s) => { if (run === r) line(s, 'err'); },
    preRun: [() => {
      for (const [name, text] of Object.entries(texts)) m.psWriteFile(name, text);
      if (f.file) m.psWriteFile(f.file.name, f.file.bytes);
    }],
    onRuntimeInitialized: () => { r.ready = true; },
    onExit: (status) => {
      r.exited = true;
      r.status = status;
      if (run !== r) return;
      release(r);
      hint.hidden = false;
      hint.textContent = status === 0 ? 'Tap to fly again' : '';
      if (status !== 0) hint.hidden = true;
    },
    onAbort: () => { if (run === r && !r.exited) loadFailure('plasmascape.wasm (it stopped)'); },
    instantiateWasm: (imports, done) => {
      compiled.then((module) => WebAssembly.instantiate(module, imports).then((i) => done(i, module)))
        .catch((e) => loadFailure(`plasmascape.wasm (${e.message})`));
      return {};
    },
    // The backend's hooks (web/bridge/web_page.cpp).
    psMode: (graphics) => {
      if (run !== r) return;
      r.graphics = !!graphics;
      screen.classList.toggle('graphics', r.graphics);
      hint.hidden = true;
      keyHint();
      if (r.graphics) {
        wakeLock(r);
        loop();
      } else {
        release(r);
      }
    },
    psWaitForKey: () => new Promise((resolve) => {
      r.seed = m._ps_web_seed();
      if (run === r) showSeed(r.seed);
      if (r.start) {
        r.start = false;
        timings.keyAnswered = performance.now();
        resolve(13);
      } else {
        r.waiter = resolve;
      }
    }),
    psAnswerKey: (character) => answer(r, character),
    psClipEnded: (ok) => { if (run === r) clipSaved(m, ok); },
    psWebp: () => webp,
    psVideo: () => self.plasmascapeVideo || null,
    psFrameReady: () => { if (run === r) loop(); },
    // A screenshot's flight ends on the picture's frame, drawn by the
    // last pass; a clip's on its last frame, shown.
    psEndsOnLastDrawn: () => !!(f.file && f.file.kind === 'PNG'),
  };
  r.module = m;
  timings.firstFrame = undefined;
  timings.keyAnswered = undefined;
  factory(m);
}

// The old flight's instance stops at its next wait for good (psStopped;
// a key wait is never answered), and is freed with its page objects.
function stop() {
  const r = run;
  if (!r) return;
  run = null;
  held.clear();
  release(r);
  r.waiter = null;
  if (r.module) r.module.psStopped = true;
}

function answer(r, character) {
  if (!r.waiter) return;
  const w = r.waiter;
  r.waiter = null;
  timings.keyAnswered = performance.now();
  w(character);
}

// A tap on the frame, or a key before the program waits for one: the
// key that starts the flight. After the flight it flies again.
export function tap() {
  if (failed) return;
  if (timings.tap === undefined) timings.tap = performance.now();
  if (!run) {
    if (pending) pending.autostart = true;
    return;
  }
  if (run.exited) {
    if (run.status === 0) start(flight, true);
    return;
  }
  if (run.waiter) answer(run, 13);
  else if (!run.graphics) run.start = true;
}
screen.addEventListener('pointerdown', (e) => {
  if (e.button === 0) tap();
});

function showSeed(seed) {
  if (document.activeElement !== seedField) seedField.value = String(seed);
}

export function exports() {
  return run && run.ready && !run.exited ? run.module : null;
}
// The module's NUL-terminated text at `p`.
export function textAt(m, p) {
  let s = '';
  for (let i = p; m.HEAPU8[i]; ++i) s += String.fromCharCode(m.HEAPU8[i]);
  return s;
}

export const errorOf = (m) => textAt(m, m._ps_web_error());

export const seedName = () => (run && run.seed !== null ? run.seed : 'x');
// No flight for this address: the text screen says why.
export function nothingToFly(message) {
  say('');
  endClip();
  stop();
  pending = null;
  flight = null;
  text.textContent = '';
  screen.classList.remove('graphics');
  hint.hidden = true;
  line(message, 'err');
}
