// The module: plasmascape.wasm compiled once for every flight, and
// plasmascape.js, its factory.
import { hint } from './elements.js';
import { pending, start } from './flights.js';
import { line } from './text.js';

export let compiled = null;  // the .wasm, compiled once for every flight
export let factory = null;   // createPlasmascape, once plasmascape.js is in
export let failed = false;

export function loadFailure(what) {
  if (failed) return;
  failed = true;
  hint.hidden = true;
  line(`plasmascape: the page could not load ${what}; check the connection and reload ` +
    '(or rebuild it with make web)', 'err');
}

export function load() {
  // Compiled while plasmascape.js arrives and the text screen shows.
  const response = fetch('plasmascape.wasm').then((r) => {
    if (!r.ok) throw new Error(`HTTP ${r.status}`);
    return r;
  });
  // A server that sends the .wasm without its type: compiled from bytes.
  compiled = response.then((r) => (WebAssembly.compileStreaming
    ? WebAssembly.compileStreaming(r.clone()).catch((e) => {
      if (!(e instanceof TypeError)) throw e;
      return r.arrayBuffer().then((b) => WebAssembly.compile(b));
    })
    : r.arrayBuffer().then((b) => WebAssembly.compile(b))));
  compiled.catch((e) => loadFailure(`plasmascape.wasm (${e.message})`));
  const script = document.createElement('script');
  script.src = 'plasmascape.js';
  script.onload = () => {
    factory = window.createPlasmascape;
    if (!factory) loadFailure('plasmascape.js');
    else if (pending) start(pending.flight, pending.autostart);
  };
  script.onerror = () => loadFailure('plasmascape.js');
  document.head.appendChild(script);
}
