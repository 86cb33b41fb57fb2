// Share: the flight's link, copied, shared or shown to copy.
import { kScript } from './address.js';
import { saveScreenshot } from './bar.js';
import { linkBox, linkField, notice } from './elements.js';
import { run, textAt } from './flights.js';
import { kLastSeconds } from './last.js';
import { say } from './text.js';

// The flight in the fragment, packed (flight_link.js): its seed and
// every key event as the module kept them. A promise of the link, or of
// null before the landscape.
export function shareLink() {
  if (!run || run.seed === null || !run.module._ps_web_flight_events) return Promise.resolve(null);
  const m = run.module;
  const p = m._ps_web_flight_events() >> 2;
  const words = m.HEAPU32;
  const events = [];
  for (let i = 0, at = p + 2; i < words[p + 1]; ++i, at += 2) events.push([words[at], words[at + 1]]);
  return FlightLink.pack(words[p], events).then((packed) => `${location.origin}${location.pathname}#${kScript}=${packed}`);
}
// The flight as the key script --record writes it (the module's one
// writer), for the tests.
export function flightScript() {
  if (!run || run.seed === null) return null;
  return textAt(run.module, run.module._ps_web_flight_script());
}

// Longer than this, a link is cut or refused by chat apps (Discord keeps
// 2,000 characters a message, and 2,000 is the old safe length of an
// address): Share says so, and saves the picture that carries the
// flight, to send instead.
const kChatLength = 2000;
export function shared(link, how) {
  if (link.length <= kChatLength) {
    say(`${how}: it replays this flight.`);
    return;
  }
  const length = `${how}: ${link.length.toLocaleString('en')} characters, longer than chat apps keep ` +
    `(${kChatLength.toLocaleString('en')})`;
  const name = saveScreenshot();
  say(name ? `${length}; send ${name} instead, saved now: it carries the flight, and Open flight flies it.`
    : `${length}; send a clip instead: Save last ${kLastSeconds} s saves one that carries the flight.`);
}

// No clipboard (a page on a plain-http address, say): the system's share
// sheet where there is one, or else the link in a field of the notice's
// line, selected, to copy.
export function offerLink(link) {
  if (navigator.share) {
    navigator.share({ title: 'plasmascape', text: 'A flight over a fractal landscape', url: link })
      .then(() => shared(link, 'Link shared'),
        (e) => { if (e.name !== 'AbortError') showLink(link); });
    return;
  }
  showLink(link);
}
function showLink(link) {
  notice.hidden = true;
  linkBox.hidden = false;
  linkField.value = link;
  linkField.focus({ preventScroll: true });
  linkField.select();
}
