// The page's elements the modules share, by their ids in index.html,
// and the times the browser tests read (the hook in app.js).

export const $ = (id) => document.getElementById(id);
export const screen = $('screen');
export const text = $('text');
export const canvas = $('canvas');
export const hint = $('hint');
export const notice = $('notice');
export const seedField = $('seed');
export const linkBox = $('link');
export const linkField = $('link-field');
export const timings = { load: performance.now() };
export const clipButton = $('clip');
export const openFile = $('open-file');
