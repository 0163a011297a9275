// The page's service worker: keeps the whole site in a cache of its
// version, so that the page installs and runs with no network after its
// first load. Every request of the site is answered from the cache (the
// page whatever its parameters), and only what is not there goes to the
// network. make_worker.mjs fills in the files and the version at build time.
'use strict';
var VERSION = '@VERSION@';
var FILES = @FILES@;
var CACHE = 'demos-' + VERSION;

self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    return cache.addAll(FILES.map(function (f) { return new Request(f, { cache: 'reload' }); }));
  }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (n) { return n.indexOf('demos-') === 0 && n !== CACHE; })
      .map(function (n) { return caches.delete(n); }));
  }).then(function () { return self.clients.claim(); }));
});

self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE).then(function (cache) {
    // the page is one file whatever its parameters
    var page = request.mode === 'navigate';
    return cache.match(page ? 'index.html' : request, { ignoreSearch: page }).then(function (hit) {
      return hit || fetch(request);
    });
  }));
});
