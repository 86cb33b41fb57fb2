// The page's layout under a pinned font, for Chromium's and Firefox's
// tests alike: what is wrong with it, read in the page.
import { execFileSync } from 'node:child_process';

// Debian's default, Arial's metrics, and a wide one: scripts/install-deps
// web installs all three.
export const kFonts = ['DejaVu Sans', 'Liberation Sans', 'URW Gothic'];

// Phones upright and on their side, then two small desktop windows (with
// the on-screen keys shown and hidden).
export const kSizes = [
  { width: 390, height: 844, phone: true },
  { width: 844, height: 390, phone: true },
  { width: 1024, height: 600, phone: false },
  { width: 1280, height: 800, phone: false },
];

// The fonts of kFonts that fontconfig does not have, or null.
export function missingFonts() {
  let families = '';
  try {
    families = execFileSync('fc-list', [':', 'family'], { encoding: 'utf8' });
  } catch {
    return 'fc-list (run scripts/install-deps web)';
  }
  const have = new Set(families.split('\n').flatMap((l) => l.split(',')).map((f) => f.trim()));
  const missing = kFonts.filter((f) => !have.has(f));
  return missing.length ? `the fonts ${missing.join(', ')} (run scripts/install-deps web)` : null;
}

// Run in the page: every text of the page's own in `font`, as if it were
// the first of the page's list.
export function pinFont(font) {
  const style = document.createElement('style');
  style.textContent = `:root { --ui-font: "${font}" !important; }`;
  document.head.append(style);
  // The font is there when text in it is not as wide as in the fallback.
  const c = document.createElement('canvas').getContext('2d');
  const width = (family) => { c.font = `16px ${family}`; return c.measureText('Screenshot, Record clip').width; };
  return width(`"${font}", monospace`) !== width('monospace');
}

// Run in the page: what does not hold, as a list of sentences. `oneRow`:
// the bar must be one row (a screen on its side).
export function layoutFaults(oneRow) {
  const faults = [];
  const r = (e) => e.getBoundingClientRect();
  const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  const name = (e) => JSON.stringify((e.innerText || e.getAttribute('aria-label') || e.id).trim());
  const frame = r(document.getElementById('screen'));
  const bar = document.getElementById('bar');
  const inside = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 &&
    a.bottom <= b.bottom + 0.5;
  const overlap = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 &&
    b.top < a.bottom - 0.5;
  const view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };

  const controls = [...document.querySelectorAll('#bar > *, #controls .key, #controls .pad-caption')].filter(shown);
  for (const e of controls) {
    const b = r(e);
    if (!inside(b, view)) faults.push(`${name(e)} ${JSON.stringify(b)} is off the screen`);
    if (overlap(b, frame)) faults.push(`${name(e)} covers the frame`);
    // A label wholly inside its box: its text's extent, or for the
    // clip's choice its option's text measured in its font.
    const s = getComputedStyle(e);
    const box = { left: b.left + parseFloat(s.borderLeftWidth), right: b.right - parseFloat(s.borderRightWidth) };
    if (e.tagName === 'SELECT') {
      const c = document.createElement('canvas').getContext('2d');
      c.font = s.font;
      const room = e.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      const need = c.measureText(e.selectedOptions[0].text).width;
      if (need > room + 0.5) faults.push(`the label ${JSON.stringify(e.selectedOptions[0].text)} is cut (${need.toFixed(1)} > ${room.toFixed(1)} px)`);
    } else if (e.tagName !== 'INPUT') {
      const range = document.createRange();
      range.selectNodeContents(e);
      const t = range.getBoundingClientRect();
      if (t.width > 0 && (t.left < box.left - 0.5 || t.right > box.right + 0.5)) {
        faults.push(`the label ${name(e)} is cut (${t.width.toFixed(1)} px of text in ${(box.right - box.left).toFixed(1)})`);
      }
      if (e.tagName === 'BUTTON' && e.scrollHeight > e.clientHeight + 1) faults.push(`the label ${name(e)} wraps`);
    }
  }
  for (let i = 0; i < controls.length; ++i) {
    for (let j = i + 1; j < controls.length; ++j) {
      if (!controls[i].contains(controls[j]) && overlap(r(controls[i]), r(controls[j]))) {
        faults.push(`${name(controls[i])} and ${name(controls[j])} overlap`);
      }
    }
  }
  if (bar.scrollWidth > bar.clientWidth + 1) faults.push(`the bar scrolls (${bar.scrollWidth} px in ${bar.clientWidth})`);
  if (oneRow) {
    const items = [...bar.children].filter(shown).map(r);
    if (Math.max(...items.map((b) => b.top)) >= Math.min(...items.map((b) => b.bottom))) faults.push('the bar is more than one row');
  }
  return faults;
}

// Run in the page: where the frame is.
export function framePlace() {
  const b = document.getElementById('screen').getBoundingClientRect();
  return [b.x, b.y, b.width, b.height].map((v) => Math.round(v * 100) / 100).join(' ');
}
