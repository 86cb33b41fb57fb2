// The page's parameters over the rows the build makes from the option
// table (page-parameters.js: by name in the table's order, each with its
// kind, a number's range, what the page calls its value, whether the
// address gives it, whether it is the key script): an address's query
// and fragment read, and the module's arguments and files for a flight.
// Functions of the rows alone, so that a new row reaches the page with no
// edit here.

// The rows the address gives, by name.
const addressRows = (rows) => Object.keys(rows).filter((name) => rows[name].address);

// The key script's row.
export const scriptOf = (rows) => Object.keys(rows).find((name) => rows[name].script);

// A file the address gives is its text, written to a file of the module's
// named after the parameter, so that a message about one of its lines
// reads "plasmascape: ?keys=: line N: ...".
export const fileOf = (name) => `?${name}=`;

// What the address takes, as the page says it: "?seed=N and ?keys=SCRIPT".
export const takes = (rows) => addressRows(rows)
  .map((name) => (rows[name].kind === 'flag' ? `?${name}` : `?${name}=${rows[name].value}`))
  .join(', ').replace(/, ([^,]*)$/, ' and $1');

// Parameters of a query or fragment: name=value pairs split by '&'. A
// file's text (a key script) has its lines split by ';' (or an encoded
// line break) before its percent-encoding is undone, so an encoded ';'
// stays one; a '+' is a space in a file's text only (a seed of "+5" is
// shown as given).
function parameters(rows, part) {
  const found = [];
  for (const pair of part.replace(/^[?#]/, '').split('&')) {
    if (pair === '') continue;
    const eq = pair.indexOf('=');
    const name = decode(eq < 0 ? pair : pair.slice(0, eq));
    const raw = eq < 0 ? '' : pair.slice(eq + 1);
    const text = addressRows(rows).includes(name) && rows[name].kind === 'file';
    const value = text ? raw.split(';').map((l) => decode(l, true)).join('\n') : decode(raw, false);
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

// What a flight starts from, of the address's query and fragment:
// { values }, each parameter's values as given, by name (the parser checks
// them); or { unknown }, the parameters the page does not know.
export function readAddress(rows, search, hash) {
  const given = parameters(rows, search).concat(parameters(rows, hash));
  const unknown = given.filter((p) => !addressRows(rows).includes(p.name)).map((p) => p.name);
  if (unknown.length) return { unknown };
  const values = {};
  for (const p of given) (values[p.name] = values[p.name] || []).push(p.value);
  return { values };
}

// The program's own main for the page (cli/page.cpp) takes the
// parameters as they were given, one word each in the table's order, and
// checks them as the command line checks its options; its messages name
// the page's parameters. A file's text goes in the module's file of its
// name (files below); a flight opened from a file is the key script's.
export function argv(rows, flight) {
  const args = [];
  for (const name of Object.keys(rows)) {
    for (const value of flight.values[name] || []) {
      const kind = rows[name].kind;
      args.push(kind === 'flag' ? name : `${name}=${kind === 'file' ? fileOf(name) : value}`);
    }
  }
  if (flight.file) args.push(`${scriptOf(rows)}=${flight.file.name}`);
  return args;
}

// The module's files of a flight's file parameters: name: text.
export function files(rows, flight) {
  const made = {};
  for (const name of Object.keys(rows)) {
    const values = flight.values[name] || [];
    if (rows[name].kind === 'file' && values.length) made[fileOf(name)] = values.join('\n');
  }
  return made;
}
