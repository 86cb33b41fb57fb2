// Keys: the keyboard into the module, the bar and the on-screen keys as a
// toolbar, the key hint, and the on-screen keys as a pad.
import { wakeLock } from './app.js';
import { $, hint, linkField, screen, seedField } from './elements.js';
import { exports, run, tap } from './flights.js';

// KeyboardEvent.code into the module, then the key; true when the
// machine has the key. Straight into the export, not through ccall: the
// program is suspended in a wait, and ccall would take this call for
// the wait's.
function key(code, down, character) {
  const m = exports();
  if (!m) return false;
  code = String(code).substring(0, 31);
  const buffer = m._ps_web_key_code();
  for (let i = 0; i < code.length; ++i) m.HEAPU8[buffer + i] = code.charCodeAt(i) & 0x7F;
  m.HEAPU8[buffer + code.length] = 0;
  return !!m._ps_web_key(down ? 1 : 0, character);
}

const kModifiers = /^(Shift|Control|Alt|Meta)(Left|Right)$|^(CapsLock|NumLock|ScrollLock)$/;
// The keys the machine has had go down from the keyboard: only their
// release goes to it (a key pressed on a button, Enter say, that then
// sent the focus to the landscape, is not the machine's).
export const held = new Set();
const onLandscape = (t) => t === screen || t === document.body || t === document.documentElement || t === window;
function onKey(e, down) {
  if (e.isComposing) return;
  const here = onLandscape(e.target);
  // Tab is the browser's; elsewhere than the landscape the focused
  // control has the key, but for Escape (a field keeps its own).
  const escape = e.code === 'Escape' && !(e.target instanceof HTMLInputElement);
  if (e.code === 'Tab' || (!here && !escape)) return;
  let character = e.key && e.key.length === 1 ? e.key.charCodeAt(0) : 0;
  if (e.key === 'Enter') character = 13;
  if (e.key === 'Escape') character = 27;
  if (e.key === 'Backspace') character = 8;
  const shortcut = e.ctrlKey || e.metaKey || e.altKey || /^F[0-9]/.test(e.code);
  // On the landscape a key is never the browser's own (quick find, say).
  if (here && !shortcut && !kModifiers.test(e.code)) e.preventDefault();
  const flying = run && !run.exited && (run.graphics || run.waiter);
  if (!flying) {
    // Before the program waits: the key starts the flight when it does;
    // after the flight, Enter flies again, as a tap does.
    const before = !(run && run.exited) && !kModifiers.test(e.code);
    const again = run && run.exited && e.key === 'Enter';
    if (down && here && !e.repeat && (before || again)) tap();
    return;
  }
  if (down) held.add(e.code);
  else if (!held.delete(e.code)) return;
  // The page's keys are the machine's, except the browser's own
  // function keys and shortcuts.
  if (key(e.code, down, character) && !e.ctrlKey && !e.metaKey && !/^F[0-9]/.test(e.code)) {
    e.preventDefault();
  }
}
window.addEventListener('keydown', (e) => onKey(e, true), true);
// The bar and the on-screen keys as a toolbar: Shift+Tab goes back to the
// landscape in one press, as the hint says, and the arrow keys go from
// control to control (the seed field and the clip's kind keep theirs).
window.addEventListener('keydown', (e) => {
  const group = e.target instanceof Element && e.target.closest('#bar, #controls');
  if (!group || e.ctrlKey || e.metaKey || e.altKey) return;
  if (e.key === 'Tab' && e.shiftKey) {
    e.preventDefault();
    screen.focus({ preventScroll: true });
    return;
  }
  const step = { ArrowLeft: -1, ArrowRight: 1 }[e.key];
  if (!step || e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement) return;
  const stops = [...group.querySelectorAll('button, input, select')].filter((c) => !c.disabled && c.offsetParent !== null);
  const next = stops[stops.indexOf(e.target) + step];
  if (next) {
    e.preventDefault();
    next.focus();
  }
});
window.addEventListener('keyup', (e) => onKey(e, false), true);

// Focus lost or the page hidden: nothing stays held. The landscape's
// keys come up when it loses the focus; the on-screen keys stay with
// their fingers.
function releaseKeys() {
  const m = exports();
  if (m) m._ps_web_release_keys();
  held.clear();
}
function releaseAll() {
  releaseKeys();
  for (const b of document.querySelectorAll('.key.held')) b.classList.remove('held');
  fingers.clear();
  for (const b of pressed.keys()) pressed.set(b, 0);
}
window.addEventListener('blur', releaseAll);
document.addEventListener('visibilitychange', () => {
  if (document.hidden) releaseAll();
  else if (run && run.graphics) wakeLock(run);
});
screen.addEventListener('blur', () => {
  if (held.size) releaseKeys();
});

// What the keyboard does now, while flying with one (not on a touch
// screen): said under the frame.
export function keyHint() {
  if (!run || run.exited || !run.graphics) return;
  const a = document.activeElement;
  let s = '';
  // In fullscreen the browser takes the first Escape to leave it.
  const escape = document.fullscreenElement ? 'Esc: leave fullscreen, then end the flight' : 'Esc: end the flight';
  if (!coarse && !touched) {
    if (onLandscape(a)) s = `Keys fly · Tab: the buttons · ${escape}`;
    else if (a && a.closest && a.closest('#bar, #controls')) {
      s = `Enter or Space: press it · Shift+Tab: back to the landscape · ${escape}`;
    } else if (a !== linkField && a !== seedField) {
      s = 'Click the landscape to fly with the keys';
    }
  }
  hint.textContent = s;
  hint.hidden = s === '';
}
document.addEventListener('focusin', keyHint);
document.addEventListener('focusout', () => setTimeout(keyHint, 0));

// On-screen keys as a pad: each finger (or a mouse's held button)
// presses the key under it, wherever it went down, and releases the one
// it slides off; several fingers at once. A key is down while any
// finger is on it.
const kCharacters = { Space: 32, Escape: 27 };
const controls = $('controls');
const fingers = new Map();  // pointerId -> the key under it, or null
const pressed = new Map();  // key button -> how many fingers are on it
function setKey(b, down) {
  const code = b.dataset.code;
  b.classList.toggle('held', down);
  // Before the key wait (or after the flight) the key is a tap.
  if (down && !(run && (run.waiter || run.graphics))) tap();
  key(code, down, kCharacters[code] || code.charCodeAt(3));
}
function fingerOn(id, b) {
  const was = fingers.get(id) || null;
  fingers.set(id, b);
  if (was === b) return;
  if (was) {
    pressed.set(was, pressed.get(was) - 1);
    if (pressed.get(was) === 0) setKey(was, false);
  }
  if (b) {
    pressed.set(b, (pressed.get(b) || 0) + 1);
    if (pressed.get(b) === 1) setKey(b, true);
  }
}
const keyAt = (e) => {
  const under = document.elementFromPoint(e.clientX, e.clientY);
  return under && under.closest ? under.closest('.key') : null;
};
controls.addEventListener('pointerdown', (e) => {
  if (e.pointerType === 'mouse' && e.button !== 0) return;
  e.preventDefault();
  fingerOn(e.pointerId, keyAt(e));
});
// A finger's moves reach the window wherever it goes (a touch is
// captured by the element it went down on, a mouse is not).
window.addEventListener('pointermove', (e) => {
  if (fingers.has(e.pointerId)) fingerOn(e.pointerId, keyAt(e));
});
const lifted = (e) => {
  if (!fingers.has(e.pointerId)) return;
  fingerOn(e.pointerId, null);
  fingers.delete(e.pointerId);
};
window.addEventListener('pointerup', lifted);
window.addEventListener('pointercancel', lifted);
controls.addEventListener('contextmenu', (e) => e.preventDefault());
for (const b of controls.querySelectorAll('.key')) {
  pressed.set(b, 0);
  // A press without a pointer (keyboard, assistive technology): held
  // long enough for a pass to read it.
  b.addEventListener('click', (e) => {
    if (e.detail !== 0) return;
    setKey(b, true);
    setTimeout(() => { if (!pressed.get(b)) setKey(b, false); }, 120);
  });
}

// Shown from the start on a touch screen (index.html sets the class
// before the first paint), and at the first touch whatever the pointer
// media query said.
export const coarse = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
let touched = false;
const root = document.documentElement;
const toggle = $('toggle');
function showControls(on) {
  root.classList.toggle('controls-on', on);
  toggle.setAttribute('aria-pressed', String(on));
}
toggle.addEventListener('click', () => showControls(!root.classList.contains('controls-on')));
showControls(coarse);
window.addEventListener('pointerdown', (e) => {
  if (e.pointerType !== 'touch' || touched) return;
  touched = true;
  if (!coarse) showControls(true);
  keyHint();
}, true);
