// The address: the parameters of its query and fragment, the flight they
// name, the module's arguments for it, and the flight on screen following
// the address (a seed typed or drawn, a link, Back, Forward).
import { nothingToFly, pending, run, start } from './flights.js';
import { say } from './text.js';

// Made by the build from the option table (page-parameters.js).
const kParameters = kPageParameters;
export const kRanges = kPageRanges;
// The key script's file is named after the parameter, so that a message
// about one of its lines reads "plasmascape: ?keys=: line N: ...".
export const kKeysFile = '?keys=';

// Parameters of a query or fragment: name=value pairs split by '&'. A
// key script's lines are split by ';' (or an encoded line break) before
// its percent-encoding is undone, so an encoded ';' stays one; a '+' is
// a space in a key script only (a seed of "+5" is shown as given).
function parameters(part) {
  const found = [];
  for (const pair of part.replace(/^[?#]/, '').split('&')) {
    if (pair === '') continue;
    const eq = pair.indexOf('=');
    const name = decode(eq < 0 ? pair : pair.slice(0, eq));
    const raw = eq < 0 ? '' : pair.slice(eq + 1);
    const value = name === 'keys' ? raw.split(';').map((l) => decode(l, true)).join('\n') : decode(raw, false);
    found.push({ name, value });
  }
  return found;
}

function decode(s, plusIsSpace) {
  try {
    return decodeURIComponent(plusIsSpace ? s.replace(/\+/g, ' ') : s);
  } catch {
    return s;
  }
}

// What a flight starts from: the seed and the key script as given (the
// parser checks them), or the parameters the page does not know.
function fromAddress() {
  const given = parameters(location.search).concat(parameters(location.hash));
  const unknown = given.filter((p) => !kParameters.includes(p.name)).map((p) => p.name);
  if (unknown.length) return { unknown };
  return {
    seeds: given.filter((p) => p.name === 'seed').map((p) => p.value),
    keys: given.filter((p) => p.name === 'keys').map((p) => p.value),
  };
}

// The program's own main for the page (cli/page.cpp) takes the
// parameters as they were given, one word each, and checks them as the
// command line checks --seed and --keys; its messages name the page's
// parameters.
export function argv(flight) {
  const args = [];
  for (const s of flight.seeds) args.push(`seed=${s}`);
  for (let i = 0; i < flight.keys.length; ++i) args.push(`keys=${kKeysFile}`);
  if (flight.file) args.push(`keys=${flight.file.name}`);
  return args;
}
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
    nothingToFly(`plasmascape: the page has no parameter ${names}; it takes ?seed=N and ?keys=SCRIPT`);
    return;
  }
  if (!f.keys.some(FlightLink.isPacked)) {
    start(f, autostart);
    return;
  }
  // A packed flight is unpacked and checked first: a link that was cut,
  // joined or changed is told, and the flight on screen, if any, goes on.
  const here = address;
  Promise.all(f.keys.map((k) => (FlightLink.isPacked(k) ? FlightLink.unpack(k).then(FlightLink.script) : k)))
    .then((keys) => {
      if (address === here) start({ seeds: f.seeds, keys }, autostart);
    }, (e) => {
      if (address !== here) return;
      const what = e instanceof FlightLink.Refused ? e.message : `this link cannot be read (${e.message}); reload the page`;
      if (run || pending) say(`Link: ${what}`, true);
      else nothingToFly(`plasmascape: ?keys=: ${what}`);
    });
}
const moved = () => {
  if (location.href !== address) fromHere(true);
};
window.addEventListener('popstate', moved);
window.addEventListener('hashchange', moved);
