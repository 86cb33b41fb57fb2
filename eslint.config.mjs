// The JavaScript's checks behind `make lint` (scripts/lint): ESLint's
// recommended rules over the page's scripts, the browser tests, the
// benchmarks and the scripts' helpers; any finding fails.
import js from '@eslint/js';
import globals from 'globals';

// The service worker is a template: the build writes its cache's name and
// file lists in place of @NAME@ (web/version.cmake). Each is read as an
// identifier of the same length, so that lines and columns stay the file's.
const template = {
  preprocess: (text) => [text.replace(/@([A-Z_]+)@/g, '_$1_')],
  postprocess: (messages) => messages.flat(),
  supportsAutofix: false,
};

export default [
  {
    ignores: ['build/**', 'node_modules/**'],
  },
  js.configs.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
  },
  // The page's own scripts, as the browser runs them: classic scripts.
  {
    files: ['web/*.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.browser } },
  },
  {
    // The page's script in modules by job (web/page/), which the build
    // joins into one page.js after the option table's parameters
    // (cli/option_files.cpp), the packed links (flight_link.js), the clip
    // kinds (clip-kinds.js, from formats/clip_kinds.inc) and the video kinds.
    files: ['web/page/*.js'],
    languageOptions: {
      sourceType: 'module',
      globals: {
        ...globals.browser,
        kPageRows: 'readonly', kPageDefaults: 'readonly', FlightLink: 'readonly', kVideoKinds: 'readonly',
        videoKindsEncoded: 'readonly', kClipKinds: 'readonly', kClipTypes: 'readonly',
      },
    },
  },
  {
    files: ['web/flight_link.js'],
    rules: { 'no-unused-vars': ['error', { varsIgnorePattern: '^FlightLink$' }] },
  },
  // The video kinds (video_kinds.js) are joined before the page's modules and video.js.
  {
    files: ['web/video.js'],
    languageOptions: {
      globals: { ...globals.worker, kVideoKinds: 'readonly', videoConfig: 'readonly', videoFramesPerSecond: 'readonly' },
    },
  },
  {
    files: ['web/video_kinds.js'],
    rules: { 'no-unused-vars': ['error', { varsIgnorePattern: '^(kVideoKinds|videoKindsEncoded|videoConfig|videoFramesPerSecond)$' }] },
  },
  {
    // Joined into the module's own JavaScript (--post-js).
    files: ['web/module.js'],
    languageOptions: { globals: { Module: 'readonly', FS: 'readonly' } },
  },
  {
    // The module's factory comes from importScripts('plasmascape.js').
    files: ['web/replay.js'],
    languageOptions: { globals: { ...globals.worker, createPlasmascape: 'readonly' } },
  },
  {
    files: ['web/sw.js'],
    processor: template,
    languageOptions: {
      globals: {
        ...globals.serviceworker,
        _PAGE_VERSION_: 'readonly',
        _PAGE_FILES_: 'readonly',
        _PAGE_LATER_: 'readonly',
      },
    },
  },
  // The browser tests, benchmarks and helpers: Node's ES modules.
  {
    files: ['**/*.mjs'],
    languageOptions: { sourceType: 'module', globals: { ...globals.node } },
  },
  {
    // The functions these hand to the browser (page.evaluate) run in the
    // page.
    files: ['tests/web/*.mjs', 'bench/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
