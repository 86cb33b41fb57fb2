// The address: the parameters of its query and fragment, the flight they
// name, the module's arguments for it, and the flight on screen following
// the address (a seed typed or drawn, a link, Back, Forward).
import { nothingToFly, pending, run, start } from './flights.js';
import { argv as argvOf, fileOf, files as filesOf, readAddress, scriptOf, takes } from './parameters.js';
import { say } from './text.js';

// The page's parameters, made by the build from the option table
// (page-parameters.js), and the key script's.
export const kRows = kPageRows;
export const kScript = scriptOf(kRows);
const kTakes = takes(kRows);

// The flight the address names (parameters.js).
const fromAddress = () => readAddress(kRows, location.search, location.hash);
export const argv = (flight) => argvOf(kRows, flight);
export const files = (flight) => filesOf(kRows, flight);

// The flight on screen is the one its address names: the address the
// page opened with, a seed typed or drawn (a new entry of the history,
// in the fragment as a Share link's flight is, so that a link pasted in
// is no new page), or one the user went to (a link, Back, Forward).
let address = null;
export function go(seed) {
  history.pushState(null, '', `${location.pathname}#seed=${seed}`);
  address = location.href;
}
export function fromHere(autostart) {
  address = location.href;
  const f = fromAddress();
  if (f.unknown) {
    const names = f.unknown.map((n) => `?${n}=`).join(', ');
    nothingToFly(`plasmascape: the page has no parameter ${names}; it takes ${kTakes}`);
    return;
  }
  const scripts = f.values[kScript] || [];
  if (!scripts.some(FlightLink.isPacked)) {
    start(f, autostart);
    return;
  }
  // A packed flight is unpacked and checked first: a link that was cut,
  // joined or changed is told, and the flight on screen, if any, goes on.
  const here = address;
  Promise.all(scripts.map((k) => (FlightLink.isPacked(k) ? FlightLink.unpack(k).then(FlightLink.script) : k)))
    .then((unpacked) => {
      if (address === here) start({ values: { ...f.values, [kScript]: unpacked } }, autostart);
    }, (e) => {
      if (address !== here) return;
      const what = e instanceof FlightLink.Refused ? e.message : `this link cannot be read (${e.message}); reload the page`;
      if (run || pending) say(`Link: ${what}`, true);
      else nothingToFly(`plasmascape: ${fileOf(kScript)}: ${what}`);
    });
}
const moved = () => {
  if (location.href !== address) fromHere(true);
};
window.addEventListener('popstate', moved);
window.addEventListener('hashchange', moved);
