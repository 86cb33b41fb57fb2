// The page's second instance of the module, in a worker of its own
// (page.js starts it when first needed): a headless run over a key script
// given as the page's parameters, off the page's thread. A message
// { id, module, args, files, output } (the compiled .wasm, the parameters,
// the in-memory files to write first, the file to send back) is answered
// with { id, status, errors, bytes } once the run has ended.
'use strict';

importScripts('plasmascape.js');

self.onmessage = (e) => {
  const { id, module, args, files, output } = e.data;
  const errors = [];
  let answered = false;
  const answer = (status, m) => {
    if (answered) return;
    answered = true;
    let bytes = null;
    if (status === 0 && output) {
      try {
        bytes = m.psReadFile(output);
      } catch (err) {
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
    psWebp: () => null,  // its clips are GIFs
    psFrameReady: () => {},
  };
  createPlasmascape(m);
};
