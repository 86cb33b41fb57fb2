// Joined to plasmascape.js inside the module (--post-js), so that the
// names stay whatever the minifier makes of them: the page's way to the
// module's in-memory files (a key script in, pictures out).
Module['psWriteFile'] = function(path, data) { FS.writeFile(path, data); };
Module['psReadFile'] = function(path) { return FS.readFile(path); };

// Every call the module makes to the page (web/bridge/web_page.cpp) is one of these
// hooks: a page without one of them is told at once, not when the call
// comes (a clip that ends with the flight, say).
['psMode', 'psWaitForKey', 'psAnswerKey', 'psClipEnded', 'psFrameReady', 'psEndsOnLastDrawn', 'psWebp', 'psVideo'].forEach(function(hook) {
  if (typeof Module[hook] !== 'function') throw new Error('plasmascape: the page gives no ' + hook + ' hook');
});
