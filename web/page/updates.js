// Updates: the service worker, and a new version said.
import { run } from './flights.js';
import { say } from './text.js';

// The service worker keeps the page's files, and a new build's worker
// takes over as soon as it has them. When it does during a load that
// has not begun to fly, the page reloads into the new version at once;
// otherwise the next load is the new version. The version (the cache's
// name, "0.1.0-<hash>") is said once, on the first load that runs it.
const kVersionKey = 'plasmascape-version';
export function updates(workers) {
  const updating = !!workers.controller;
  workers.register('sw.js').catch(() => {});
  workers.addEventListener('controllerchange', () => {
    if (!updating) return;  // the first visit's worker: this is its version
    if (!run || (!run.graphics && !run.start && !run.exited)) {
      location.reload();
      return;
    }
    version().then((v) => say(`${v ? `Version ${shownVersion(v, null)}` : 'A new version'} is ready: reload to use it.`,
      false, true));
  });
  if (!updating) {
    workers.ready.then(() => version()).then((v) => remember(v)).catch(() => {});
    return;
  }
  version().then((v) => {
    const before = remember(v);
    if (v && before && before !== v) say(`Updated to ${shownVersion(v, before)}.`, false, true);
  }).catch(() => {});
}
// The version whose files the cache holds (the one this load runs, until
// a new worker takes over), or null.
function version() {
  return caches.keys().then((names) => {
    const ours = names.filter((n) => n.startsWith('plasmascape-')).map((n) => n.slice(12));
    return ours.length === 1 ? ours[0] : null;
  });
}
function remember(v) {
  try {
    const before = localStorage.getItem(kVersionKey);
    if (v) localStorage.setItem(kVersionKey, v);
    return before;
  } catch {
    return null;  // no storage: nothing said
  }
}
// "0.2.0"; the build too when the number is the one before's.
function shownVersion(v, before) {
  const number = v.replace(/-[0-9a-f]+$/, '');
  return before && before.replace(/-[0-9a-f]+$/, '') !== number ? number : `${number} (build ${v.slice(number.length + 1, number.length + 9)})`;
}
