// The page's second instance of the module, in a worker of its own
// (page.js starts it when first needed): a run of the page's parameters
// (the replay of a key script, the height map), off the page's thread; or,
// with `clip`, no run but the clip of the last seconds' frames the page's
// flight kept (ps_web_clip_of_frames). A message
// { id, module, args, files, output, webp, clip } (the compiled .wasm, the
// parameters, the in-memory files to write first, the file to send back,
// whether that is a WebP clip, and { scale, first, last, kind, rate, video }
// or null) is answered with { id, status, errors, bytes } once the run has
// ended; a video clip's bytes once its script has made the file.
'use strict';

importScripts('plasmascape.js');

// The WebP encoder (plasmascape-webp.js, a module of its own), loaded at
// the first WebP clip and kept; the run reaches it through its psWebp hook.
let webpLoading = null;
function webpEncoder() {
  if (!webpLoading) {
    webpLoading = new Promise((resolve, reject) => {
      importScripts('plasmascape-webp.js');
      self.createPlasmascapeWebp({ print: () => {}, printErr: () => {} }).then(resolve, reject);
    });
    webpLoading.catch(() => { webpLoading = null; });
  }
  return webpLoading;
}

// The video encoder (plasmascape-video.js), loaded at the first video clip.
function videoEncoder() {
  if (!self.plasmascapeVideo) importScripts('plasmascape-video.js');
}

self.onmessage = (e) => {
  if (e.data.clip && e.data.clip.video) {
    try {
      videoEncoder();
    } catch {
      self.postMessage({
        id: e.data.id, status: -1, bytes: null,
        errors: ['plasmascape: the page could not load the video encoder; check the connection and try again'],
      });
      return;
    }
  }
  if (!e.data.webp) {
    run(e.data, null);
    return;
  }
  webpEncoder().then((webp) => run(e.data, webp), () => self.postMessage({
    id: e.data.id, status: -1, bytes: null,
    errors: ['plasmascape: the page could not load the WebP encoder; check the connection and try again'],
  }));
};

function run({ id, module, args, files, output, clip }, webp) {
  const errors = [];
  let answered = false;
  const answer = (status, m, made = null) => {
    if (answered) return;
    answered = true;
    let bytes = made;
    if (status === 0 && output && !bytes) {
      try {
        bytes = m.psReadFile(output);
      } catch {
        errors.push(`plasmascape: ${output} was not written; try again`);
        status = 1;
      }
    }
    self.postMessage({ id, status, errors, bytes }, bytes ? [bytes.buffer] : []);
  };
  const m = {
    thisProgram: 'plasmascape',
    arguments: args,
    print: () => {},
    printErr: (s) => errors.push(s),
    preRun: [() => {
      for (const [name, bytes] of Object.entries(files)) m.psWriteFile(name, bytes);
    }],
    onExit: (status) => answer(status, m),
    // A clip of frames: the runtime up, the one call, no main.
    noInitialRun: !!clip,
    onRuntimeInitialized: () => {
      if (!clip) return;
      if (m._ps_web_clip_of_frames(clip.scale, clip.first, clip.last, clip.kind, clip.rate)) {
        if (!clip.video) {
          answer(0, m);
          return;
        }
        m.psVideoFile.then((bytes) => answer(0, m, bytes), (err) => {
          errors.push(`plasmascape: cannot write ${output}: ${err.message}`);
          answer(1, m);
        });
        return;
      }
      let text = '';
      for (let i = m._ps_web_error(); m.HEAPU8[i]; ++i) text += String.fromCharCode(m.HEAPU8[i]);
      errors.push(`plasmascape: ${text}`);
      answer(1, m);
    },
    onAbort: () => {
      if (!errors.length) errors.push('plasmascape: the replay stopped; reload the page');
      answer(-1, m);
    },
    instantiateWasm: (imports, done) => {
      WebAssembly.instantiate(module, imports).then((i) => done(i, module), (err) => {
        errors.push(`plasmascape: the replay could not start (${err.message}); reload the page`);
        answer(-1, m);
      });
      return {};
    },
    // A headless run calls none of the page's hooks.
    psMode: () => {},
    psWaitForKey: () => new Promise(() => {}),
    psAnswerKey: () => {},
    psClipEnded: () => {},
    psWebp: () => webp,
    psVideo: () => self.plasmascapeVideo || null,
    psFrameReady: () => {},
    psEndsOnLastDrawn: () => false,
  };
  createPlasmascape(m);
}
