// The page offline: every file it loads is cached when the service worker
// installs, and served from the cache first; the files it fetches only
// when a feature is first used (the WebP encoder) are cached then. The cache's name is the
// version (the project's, and a hash of the files made at build time), so
// a new build installs a new cache and the old one is deleted once it
// takes over; the page reads the version from that name.
'use strict';

const kCache = 'plasmascape-@PAGE_VERSION@';
const kFiles = [@PAGE_FILES@];
const kLater = [@PAGE_LATER@];

// Each file as the server has it now, never an older copy from the HTTP
// cache (a server's own caching rules would keep an old page.css); the
// later files too that the version before had fetched, so that what
// worked offline still does after an update.
self.addEventListener('install', (event) => {
  event.waitUntil(Promise.all([caches.open(kCache), fetchedBefore()])
    .then(([cache, later]) => cache.addAll(kFiles.concat(later).map((f) => new Request(f, { cache: 'no-cache' }))))
    .then(() => self.skipWaiting()));
});

// The later files an older version's cache holds.
function fetchedBefore() {
  return caches.keys()
    .then((names) => Promise.all(names.filter((n) => n !== kCache && n.startsWith('plasmascape-'))
      .map((n) => caches.open(n).then((c) => c.keys()))))
    .then((lists) => {
      const paths = lists.flat().map((r) => new URL(r.url).pathname);
      return kLater.filter((f) => paths.some((p) => p.endsWith(`/${f}`)));
    });
}

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n !== kCache).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The page's address, whatever its query, is index.html; the rest by name.
// One of the later files not cached yet is cached as it is fetched.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  const later = kLater.some((f) => url.pathname.endsWith(`/${f}`));
  event.respondWith(caches.open(kCache)
    .then((cache) => cache.match(request.mode === 'navigate' ? 'index.html' : request, { ignoreSearch: true })
      .then((hit) => hit || fetch(request).then((response) => {
        if (later && response.ok) cache.put(request, response.clone());
        return response;
      }))));
});
