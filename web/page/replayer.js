// The second instance: a headless module in a worker (replay.js).
import { compiled } from './load.js';

// A worker (replay.js, fetched when first needed) runs a headless
// instance of the module, given the page's parameters `args` and the
// in-memory files `files` (name: bytes), the encoder of its own when
// `webp`; it answers with the exit status, the error lines and the file
// `output` it wrote. With `clip` ({ scale, first, last }) the instance
// runs no flight: it makes the clip of the frames in files['frames.bin']
// (ps_web_clip_of_frames). The flight on screen goes on meanwhile: it
// never waits for it.
let replayer = null;
let replays = 0;
const answers = new Map();  // id -> the promise's resolve
export function replay(args, files, output, webp = false, clip = null) {
  if (!replayer) {
    replayer = new Worker('replay.js');
    replayer.onmessage = (e) => {
      const done = answers.get(e.data.id);
      answers.delete(e.data.id);
      if (done) done(e.data);
    };
    // Its script missing (offline before it was ever kept, say): every
    // replay asked for fails, and the next is a new worker.
    replayer.onerror = (e) => {
      e.preventDefault();
      replayer = null;
      const gone = [...answers.values()];
      answers.clear();
      for (const done of gone) {
        done({ status: -1, errors: ['plasmascape: the page could not load replay.js; check the connection and reload'] });
      }
    };
  }
  const worker = replayer;
  return compiled.then((module) => new Promise((resolve) => {
    const id = ++replays;
    answers.set(id, resolve);
    worker.postMessage({ id, module, args, files, output, webp, clip });
  }), (e) => ({ status: -1, errors: [`plasmascape: the page could not load plasmascape.wasm (${e.message})`] }));
}
// What a replay that failed said, in a notice's terms.
export const replayError = (r) => (r.errors.join(' ') || `it ended with status ${r.status}`).replace(/^plasmascape: /, '');
