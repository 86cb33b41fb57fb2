// The page offline: every file it loads is cached when the service worker
// installs, and served from the cache first. The cache's name is the
// version (the project's, and a hash of the files made at build time), so
// a new build installs a new cache and the old one is deleted once it
// takes over; the page reads the version from that name.
'use strict';

const kCache = 'plasmascape-@PAGE_VERSION@';
const kFiles = [@PAGE_FILES@];

// Each file as the server has it now, never an older copy from the HTTP
// cache (a server's own caching rules would keep an old page.css).
self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache)
    .then((cache) => cache.addAll(kFiles.map((f) => new Request(f, { cache: 'no-cache' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n !== kCache).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The page's address, whatever its query, is index.html; the rest by name.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(kCache)
    .then((cache) => cache.match(request.mode === 'navigate' ? 'index.html' : request, { ignoreSearch: true }))
    .then((hit) => hit || fetch(request)));
});
