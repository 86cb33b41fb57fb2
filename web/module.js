// Joined to plasmascape.js inside the module (--post-js), so that the
// names stay whatever the minifier makes of them: the page's way to the
// module's in-memory files (a key script in, pictures out).
Module['psWriteFile'] = function(path, data) { FS.writeFile(path, data); };
Module['psReadFile'] = function(path) { return FS.readFile(path); };
