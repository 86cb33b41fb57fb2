// The page around plasmascape.wasm: the command line from the address
// (?seed=N, ?keys=SCRIPT), the text screen, the 4:3 layout of the canvas,
// and a small hook for the browser tests.
'use strict';

(function () {
  const params = new URLSearchParams(window.location.search);
  const text = document.getElementById('text');
  const canvas = document.getElementById('canvas');
  const screen = document.getElementById('screen');

  // The same argv as on the command line, so that the program checks the
  // page's options exactly as it checks its own.
  const args = [];
  if (params.has('seed')) args.push('--seed', params.get('seed'));
  // The script's file is named after the page option, so that a message
  // about a line of it reads "plasmascape: ?keys=: line N: ...".
  const keys = params.get('keys');
  const keysFile = '?keys=';
  if (keys !== null) args.push('--keys', keysFile);

  const timings = { load: performance.now() };

  function line(s, cls) {
    const span = document.createElement('span');
    if (cls) span.className = cls;
    span.textContent = s + '\n';
    text.appendChild(span);
    if (timings.firstText === undefined) timings.firstText = performance.now();
  }

  // As in the window: nearest-neighbour to the largest whole multiple of
  // 320 x 200 that fits the 4:3 box (the backend draws it into the canvas),
  // then the browser's smoothing to the box, at the display's own pixels.
  function layout() {
    const box = screen.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const w = Math.round(box.width * ratio);
    const h = Math.round(box.height * ratio);
    if (w === 0 || h === 0) return;
    const k = Math.max(1, Math.min(Math.floor(w / 320), Math.floor(h / 200)));
    if (canvas.width !== 320 * k || canvas.height !== 200 * k) {
      canvas.width = 320 * k;
      canvas.height = 200 * k;
      if (window.Module.psRedraw) window.Module.psRedraw();
    }
    canvas.classList.toggle('smooth', w !== canvas.width || h !== canvas.height);
    text.style.fontSize = (box.width / 80 / 0.62) + 'px';
  }

  window.Module = {
    thisProgram: 'plasmascape',
    arguments: args,
    canvas: canvas,
    screen: screen,
    textScreen: text,
    print: (s) => line(s),
    printErr: (s) => line(s, 'err'),
    preRun: [() => {
      if (keys !== null) {
        // A script in an address: ';' stands for a line break.
        window.Module.FS.writeFile(keysFile, keys.replace(/;/g, '\n'));
      }
    }],
    onExit: (status) => {
      window.Module.psExitStatus = status;
    },
  };

  new ResizeObserver(layout).observe(screen);
  window.addEventListener('resize', layout);
  layout();

  // For the browser tests: the machine as the program left it.
  window.plasmascapeTest = {
    ready: () => typeof window.Module._ps_web_retraces === 'function',
    videoMemory: () => {
      const m = window.Module;
      const p = m._ps_web_video_memory();
      return Array.from(m.HEAPU8.subarray(p, p + 64000));
    },
    palette: () => {
      const m = window.Module;
      const p = m._ps_web_palette();
      return Array.from(m.HEAPU8.subarray(p, p + 768));
    },
    retraces: () => window.Module._ps_web_retraces(),
    videoMode: () => window.Module._ps_web_video_mode(),
    exitStatus: () => window.Module.psExitStatus,
    text: () => text.textContent,
    timings: () => ({
      load: timings.load,
      firstText: timings.firstText,
      keyAnswered: window.Module.psKeyAnswered,
      firstFrame: window.Module.psFirstFrame,
    }),
  };
})();
