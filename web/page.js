// The page around plasmascape.wasm: one instance of the module per flight,
// given the command line from the address (seed=N, keys=SCRIPT, in the
// query or the fragment; a script as text, or packed as Share writes it,
// flight_link.js); the text screen; the 4:3 box and its canvas,
// drawn on requestAnimationFrame; keys from the keyboard, the on-screen
// controls and gamepads; the bar of actions (its clip of the last seconds
// and its flights from files through a second, headless instance of the
// module in a worker); messages in the page's terms;
// the service worker; and a small hook for the browser tests. The
// landscape (the box) has the keyboard while it has the focus, as a
// control of the page would: Tab goes on to the bar, whose buttons take
// Enter and Space; Escape ends the flight from anywhere.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const screen = $('screen');
  const text = $('text');
  const canvas = $('canvas');
  const hint = $('hint');
  const notice = $('notice');
  const seedField = $('seed');
  const linkBox = $('link');
  const linkField = $('link-field');
  const timings = { load: performance.now() };

  // ---- the address ----

  // Made by the build from the option table (page-parameters.js).
  const kParameters = kPageParameters;
  const kRanges = kPageRanges;
  // The key script's file is named after the parameter, so that a message
  // about one of its lines reads "plasmascape: ?keys=: line N: ...".
  const kKeysFile = '?keys=';

  // Parameters of a query or fragment: name=value pairs split by '&'. A
  // key script's lines are split by ';' (or an encoded line break) before
  // its percent-encoding is undone, so an encoded ';' stays one; a '+' is
  // a space in a key script only (a seed of "+5" is shown as given).
  function parameters(part) {
    const found = [];
    for (const pair of part.replace(/^[?#]/, '').split('&')) {
      if (pair === '') continue;
      const eq = pair.indexOf('=');
      const name = decode(eq < 0 ? pair : pair.slice(0, eq));
      const raw = eq < 0 ? '' : pair.slice(eq + 1);
      const value = name === 'keys' ? raw.split(';').map((l) => decode(l, true)).join('\n') : decode(raw, false);
      found.push({ name, value });
    }
    return found;
  }

  function decode(s, plusIsSpace) {
    try {
      return decodeURIComponent(plusIsSpace ? s.replace(/\+/g, ' ') : s);
    } catch {
      return s;
    }
  }

  // What a flight starts from: the seed and the key script as given (the
  // parser checks them), or the parameters the page does not know.
  function fromAddress() {
    const given = parameters(location.search).concat(parameters(location.hash));
    const unknown = given.filter((p) => !kParameters.includes(p.name)).map((p) => p.name);
    if (unknown.length) return { unknown };
    return {
      seeds: given.filter((p) => p.name === 'seed').map((p) => p.value),
      keys: given.filter((p) => p.name === 'keys').map((p) => p.value),
    };
  }

  // The program's own main for the page (cli/page.cpp) takes the
  // parameters as they were given, one word each, and checks them as the
  // command line checks --seed and --keys; its messages name the page's
  // parameters.
  function argv(flight) {
    const args = [];
    for (const s of flight.seeds) args.push(`seed=${s}`);
    for (let i = 0; i < flight.keys.length; ++i) args.push(`keys=${kKeysFile}`);
    if (flight.file) args.push(`keys=${flight.file.name}`);
    return args;
  }

  // ---- the text screen ----

  function line(s, cls) {
    const span = document.createElement('span');
    if (cls) span.className = cls;
    span.textContent = s + '\n';
    text.appendChild(span);
    if (timings.firstText === undefined) timings.firstText = performance.now();
  }

  // The notice: one line (its whole text in its title), or the link to
  // share in a field of the same place. One that speaks of a flight goes
  // with it; one of the page's (`lasting`) stays until the next.
  let lasting = false;
  function say(message, isError, isLasting) {
    lasting = !!isLasting;
    notice.textContent = message;
    notice.title = message;
    notice.classList.toggle('err', !!isError);
    notice.hidden = false;
    linkBox.hidden = true;
  }

  // ---- the box ----

  // The box is the largest 4:3 the stage holds (page.css), w x h device
  // pixels (its size times the pixel ratio). The picture is the window's
  // presenter's: the frame at the largest whole multiple of 320 x 200 the
  // box holds, smoothed into the box. At a pixel ratio of 1 the canvas
  // covers the box on whole pixels and holds that picture at them, so that
  // the browser only copies it to the screen each frame. A canvas whose
  // size is not that of the pixels the browser snaps its box to is
  // resampled whole at every frame, which without a GPU costs the browser
  // more than the page's own thread does: a box of 946.97 x 710.2 from
  // 166.5 (rows of 19.2 and 31.6 px under it) is shown on 946 pixels, not
  // the 947 its rounded width says. The canvas is the box's pixels that
  // lie wholly inside it, placed there: at most one pixel of the box's
  // black shows at an edge. At other ratios, where the browser's copy of
  // a canvas costs no less than its smoothing, the canvas holds the crisp frame
  // alone and the browser smooths it the rest of the way: a third or so
  // of the box's pixels to fill and hand over. On a big screen at a high
  // pixel ratio (more than 2560 x 1920 of them, a frame pixel 8 or more
  // wide) the canvas is the frame itself, 320 x 200, and the browser
  // scales it, pixelated: drawing every pixel there would cost the page's
  // thread more than the flight, for no difference one sees.
  const kMaxCanvasPixels = 2560 * 1920;
  let boxPixels = { w: 1, h: 1 };
  function sized(w, h, exact) {
    const raw = w * h > kMaxCanvasPixels;
    canvas.classList.toggle('raw', raw);
    if (raw || !exact) {
      const crisp = raw ? 1 : Math.max(1, Math.min(Math.floor(w / 320), Math.floor(h / 200)));
      w = 320 * crisp;
      h = 200 * crisp;
    }
    boxPixels = { w: Math.max(1, w), h: Math.max(1, h) };
    if (canvas.width !== boxPixels.w || canvas.height !== boxPixels.h) {
      canvas.width = boxPixels.w;
      canvas.height = boxPixels.h;
      if (run && run.graphics) draw();
    }
  }
  function layout() {
    const r = screen.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const style = canvas.style;
    if (ratio !== 1) {
      style.left = style.top = style.width = style.height = '';
      sized(Math.round(r.width * ratio), Math.round(r.height * ratio), false);
      return;
    }
    // Layout keeps positions in 1/64 px: an edge that close to a pixel is
    // on it.
    const slack = 1 / 64;
    const x0 = Math.ceil(r.left - slack), y0 = Math.ceil(r.top - slack);
    const w = Math.max(1, Math.floor(r.right + slack) - x0);
    const h = Math.max(1, Math.floor(r.bottom + slack) - y0);
    style.left = `${x0 - r.left}px`;
    style.top = `${y0 - r.top}px`;
    style.width = `${w}px`;
    style.height = `${h}px`;
    sized(w, h, true);
  }
  // The box moves without changing its size when the stage does.
  const boxWatch = new ResizeObserver(layout);
  boxWatch.observe(screen);
  boxWatch.observe($('stage'));
  window.addEventListener('resize', layout);  // the pixel ratio, zooming

  // ---- the module ----

  let compiled = null;  // the .wasm, compiled once for every flight
  let factory = null;   // createPlasmascape, once plasmascape.js is in
  let failed = false;

  function loadFailure(what) {
    if (failed) return;
    failed = true;
    hint.hidden = true;
    line(`plasmascape: the page could not load ${what}; check the connection and reload ` +
      '(or rebuild it with make web)', 'err');
  }

  function load() {
    // Compiled while plasmascape.js arrives and the text screen shows.
    const response = fetch('plasmascape.wasm').then((r) => {
      if (!r.ok) throw new Error(`HTTP ${r.status}`);
      return r;
    });
    // A server that sends the .wasm without its type: compiled from bytes.
    compiled = response.then((r) => (WebAssembly.compileStreaming
      ? WebAssembly.compileStreaming(r.clone()).catch((e) => {
        if (!(e instanceof TypeError)) throw e;
        return r.arrayBuffer().then((b) => WebAssembly.compile(b));
      })
      : r.arrayBuffer().then((b) => WebAssembly.compile(b))));
    compiled.catch((e) => loadFailure(`plasmascape.wasm (${e.message})`));
    const script = document.createElement('script');
    script.src = 'plasmascape.js';
    script.onload = () => {
      factory = window.createPlasmascape;
      if (!factory) loadFailure('plasmascape.js');
      else if (pending) start(pending.flight, pending.autostart);
    };
    script.onerror = () => loadFailure('plasmascape.js');
    document.head.appendChild(script);
  }

  // ---- flights ----

  let run = null;      // the flight on screen
  let pending = null;  // the first flight, until plasmascape.js is in
  let flight = null;   // what the current flight started from

  // A new instance for `f`; the one before it, if any, is stopped. With
  // `autostart` the key wait is answered as soon as it begins.
  function start(f, autostart) {
    flight = f;
    if (failed) return;
    if (!factory) {
      pending = { flight: f, autostart };
      return;
    }
    pending = null;
    if (!lasting) say('');
    endClip();
    stop();
    text.textContent = '';
    screen.classList.remove('graphics');
    hint.hidden = false;
    hint.textContent = 'Tap or press any key to fly';
    const r = {
      module: null, ready: false, waiter: null, start: !!autostart, graphics: false,
      exited: false, status: undefined, seed: null, lock: null,
    };
    run = r;
    const keys = f.keys.join('\n');
    const m = {
      thisProgram: 'plasmascape',
      arguments: argv(f),
      print: (s) => { if (run === r) line(s); },
      printErr: (s) => { if (run === r) line(s, 'err'); },
      preRun: [() => {
        if (f.keys.length) m.psWriteFile(kKeysFile, keys);
        if (f.file) m.psWriteFile(f.file.name, f.file.bytes);
      }],
      onRuntimeInitialized: () => { r.ready = true; },
      onExit: (status) => {
        r.exited = true;
        r.status = status;
        if (run !== r) return;
        release(r);
        hint.hidden = false;
        hint.textContent = status === 0 ? 'Tap to fly again' : '';
        if (status !== 0) hint.hidden = true;
      },
      onAbort: () => { if (run === r && !r.exited) loadFailure('plasmascape.wasm (it stopped)'); },
      instantiateWasm: (imports, done) => {
        compiled.then((module) => WebAssembly.instantiate(module, imports).then((i) => done(i, module)))
          .catch((e) => loadFailure(`plasmascape.wasm (${e.message})`));
        return {};
      },
      // The backend's hooks (host/web.cpp).
      psMode: (graphics) => {
        if (run !== r) return;
        r.graphics = !!graphics;
        screen.classList.toggle('graphics', r.graphics);
        hint.hidden = true;
        keyHint();
        if (r.graphics) {
          wakeLock(r);
          loop();
        } else {
          release(r);
        }
      },
      psWaitForKey: () => new Promise((resolve) => {
        r.seed = m._ps_web_seed();
        if (run === r) showSeed(r.seed);
        if (r.start) {
          r.start = false;
          timings.keyAnswered = performance.now();
          resolve(13);
        } else {
          r.waiter = resolve;
        }
      }),
      psAnswerKey: (character) => answer(r, character),
      psClipEnded: (ok) => { if (run === r) clipSaved(m, ok); },
      psWebp: () => webp,
      psVideo: () => self.plasmascapeVideo || null,
      psFrameReady: () => { if (run === r) loop(); },
      // A screenshot's flight ends on the picture's frame, drawn by the
      // last pass; a clip's on its last frame, shown.
      psEndsOnLastDrawn: () => !!(f.file && f.file.kind === 'PNG'),
    };
    r.module = m;
    timings.firstFrame = undefined;
    timings.keyAnswered = undefined;
    factory(m);
  }

  // The old flight's instance stops at its next wait for good (psStopped;
  // a key wait is never answered), and is freed with its page objects.
  function stop() {
    const r = run;
    if (!r) return;
    run = null;
    held.clear();
    release(r);
    r.waiter = null;
    if (r.module) r.module.psStopped = true;
  }

  function answer(r, character) {
    if (!r.waiter) return;
    const w = r.waiter;
    r.waiter = null;
    timings.keyAnswered = performance.now();
    w(character);
  }

  // A tap on the frame, or a key before the program waits for one: the
  // key that starts the flight. After the flight it flies again.
  function tap() {
    if (failed) return;
    if (timings.tap === undefined) timings.tap = performance.now();
    if (!run) {
      if (pending) pending.autostart = true;
      return;
    }
    if (run.exited) {
      if (run.status === 0) start(flight, true);
      return;
    }
    if (run.waiter) answer(run, 13);
    else if (!run.graphics) run.start = true;
  }
  screen.addEventListener('pointerdown', (e) => {
    if (e.button === 0) tap();
  });

  function showSeed(seed) {
    if (document.activeElement !== seedField) seedField.value = String(seed);
  }

  function exports() {
    return run && run.ready && !run.exited ? run.module : null;
  }

  // ---- drawing ----

  let raf = 0;
  let context2d = null;
  let framesDrawn = 0;
  function loop() {
    if (!raf) raf = requestAnimationFrame(frame);
  }
  // Asked for by the module when it has a frame the canvas does not show
  // (psFrameReady), and on every animation frame while pads are there to
  // be read: a still flight with no pad asks for none, so that the browser
  // has nothing to draw.
  function frame() {
    raf = 0;
    pollPads();
    if (run && run.graphics && !run.exited) draw();
    if (padsSeen) loop();
  }
  // The picture, when the program has shown a new frame since the last one.
  function draw() {
    const m = exports();
    if (!m) return;
    const { w, h } = boxPixels;
    const p = m._ps_web_present(w, h);
    if (!p) return;
    if (!context2d) context2d = canvas.getContext('2d', { alpha: false });
    context2d.putImageData(new ImageData(new Uint8ClampedArray(m.HEAPU8.buffer, p, w * h * 4), w, h), 0, 0);
    ++framesDrawn;
    if (timings.firstFrame === undefined && m._ps_web_retraces() >= 2) timings.firstFrame = performance.now();
  }

  // ---- keys ----

  // KeyboardEvent.code into the module, then the key; true when the
  // machine has the key. Straight into the export, not through ccall: the
  // program is suspended in a wait, and ccall would take this call for
  // the wait's.
  function key(code, down, character) {
    const m = exports();
    if (!m) return false;
    code = String(code).substring(0, 31);
    const buffer = m._ps_web_key_code();
    for (let i = 0; i < code.length; ++i) m.HEAPU8[buffer + i] = code.charCodeAt(i) & 0x7F;
    m.HEAPU8[buffer + code.length] = 0;
    return !!m._ps_web_key(down ? 1 : 0, character);
  }

  const kModifiers = /^(Shift|Control|Alt|Meta)(Left|Right)$|^(CapsLock|NumLock|ScrollLock)$/;
  // The keys the machine has had go down from the keyboard: only their
  // release goes to it (a key pressed on a button, Enter say, that then
  // sent the focus to the landscape, is not the machine's).
  const held = new Set();
  const onLandscape = (t) => t === screen || t === document.body || t === document.documentElement || t === window;
  function onKey(e, down) {
    if (e.isComposing) return;
    const here = onLandscape(e.target);
    // Tab is the browser's; elsewhere than the landscape the focused
    // control has the key, but for Escape (a field keeps its own).
    const escape = e.code === 'Escape' && !(e.target instanceof HTMLInputElement);
    if (e.code === 'Tab' || (!here && !escape)) return;
    let character = e.key && e.key.length === 1 ? e.key.charCodeAt(0) : 0;
    if (e.key === 'Enter') character = 13;
    if (e.key === 'Escape') character = 27;
    if (e.key === 'Backspace') character = 8;
    const shortcut = e.ctrlKey || e.metaKey || e.altKey || /^F[0-9]/.test(e.code);
    // On the landscape a key is never the browser's own (quick find, say).
    if (here && !shortcut && !kModifiers.test(e.code)) e.preventDefault();
    const flying = run && !run.exited && (run.graphics || run.waiter);
    if (!flying) {
      // Before the program waits: the key starts the flight when it does;
      // after the flight, Enter flies again, as a tap does.
      const before = !(run && run.exited) && !kModifiers.test(e.code);
      const again = run && run.exited && e.key === 'Enter';
      if (down && here && !e.repeat && (before || again)) tap();
      return;
    }
    if (down) held.add(e.code);
    else if (!held.delete(e.code)) return;
    // The page's keys are the machine's, except the browser's own
    // function keys and shortcuts.
    if (key(e.code, down, character) && !e.ctrlKey && !e.metaKey && !/^F[0-9]/.test(e.code)) {
      e.preventDefault();
    }
  }
  window.addEventListener('keydown', (e) => onKey(e, true), true);
  // The bar and the on-screen keys as a toolbar: Shift+Tab goes back to the
  // landscape in one press, as the hint says, and the arrow keys go from
  // control to control (the seed field and the clip's kind keep theirs).
  window.addEventListener('keydown', (e) => {
    const group = e.target instanceof Element && e.target.closest('#bar, #controls');
    if (!group || e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === 'Tab' && e.shiftKey) {
      e.preventDefault();
      screen.focus({ preventScroll: true });
      return;
    }
    const step = { ArrowLeft: -1, ArrowRight: 1 }[e.key];
    if (!step || e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement) return;
    const stops = [...group.querySelectorAll('button, input, select')].filter((c) => !c.disabled && c.offsetParent !== null);
    const next = stops[stops.indexOf(e.target) + step];
    if (next) {
      e.preventDefault();
      next.focus();
    }
  });
  window.addEventListener('keyup', (e) => onKey(e, false), true);

  // Focus lost or the page hidden: nothing stays held. The landscape's
  // keys come up when it loses the focus; the on-screen keys stay with
  // their fingers.
  function releaseKeys() {
    const m = exports();
    if (m) m._ps_web_release_keys();
    held.clear();
  }
  function releaseAll() {
    releaseKeys();
    for (const b of document.querySelectorAll('.key.held')) b.classList.remove('held');
    fingers.clear();
    for (const b of pressed.keys()) pressed.set(b, 0);
  }
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) releaseAll();
    else if (run && run.graphics) wakeLock(run);
  });
  screen.addEventListener('blur', () => {
    if (held.size) releaseKeys();
  });

  // What the keyboard does now, while flying with one (not on a touch
  // screen): said under the frame.
  function keyHint() {
    if (!run || run.exited || !run.graphics) return;
    const a = document.activeElement;
    let s = '';
    // In fullscreen the browser takes the first Escape to leave it.
    const escape = document.fullscreenElement ? 'Esc: leave fullscreen, then end the flight' : 'Esc: end the flight';
    if (!coarse && !touched) {
      if (onLandscape(a)) s = `Keys fly · Tab: the buttons · ${escape}`;
      else if (a && a.closest && a.closest('#bar, #controls')) {
        s = `Enter or Space: press it · Shift+Tab: back to the landscape · ${escape}`;
      } else if (a !== linkField && a !== seedField) {
        s = 'Click the landscape to fly with the keys';
      }
    }
    hint.textContent = s;
    hint.hidden = s === '';
  }
  document.addEventListener('focusin', keyHint);
  document.addEventListener('focusout', () => setTimeout(keyHint, 0));

  // On-screen keys as a pad: each finger (or a mouse's held button)
  // presses the key under it, wherever it went down, and releases the one
  // it slides off; several fingers at once. A key is down while any
  // finger is on it.
  const kCharacters = { Space: 32, Escape: 27 };
  const controls = $('controls');
  const fingers = new Map();  // pointerId -> the key under it, or null
  const pressed = new Map();  // key button -> how many fingers are on it
  function setKey(b, down) {
    const code = b.dataset.code;
    b.classList.toggle('held', down);
    // Before the key wait (or after the flight) the key is a tap.
    if (down && !(run && (run.waiter || run.graphics))) tap();
    key(code, down, kCharacters[code] || code.charCodeAt(3));
  }
  function fingerOn(id, b) {
    const was = fingers.get(id) || null;
    fingers.set(id, b);
    if (was === b) return;
    if (was) {
      pressed.set(was, pressed.get(was) - 1);
      if (pressed.get(was) === 0) setKey(was, false);
    }
    if (b) {
      pressed.set(b, (pressed.get(b) || 0) + 1);
      if (pressed.get(b) === 1) setKey(b, true);
    }
  }
  const keyAt = (e) => {
    const under = document.elementFromPoint(e.clientX, e.clientY);
    return under && under.closest ? under.closest('.key') : null;
  };
  controls.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    e.preventDefault();
    fingerOn(e.pointerId, keyAt(e));
  });
  // A finger's moves reach the window wherever it goes (a touch is
  // captured by the element it went down on, a mouse is not).
  window.addEventListener('pointermove', (e) => {
    if (fingers.has(e.pointerId)) fingerOn(e.pointerId, keyAt(e));
  });
  const lifted = (e) => {
    if (!fingers.has(e.pointerId)) return;
    fingerOn(e.pointerId, null);
    fingers.delete(e.pointerId);
  };
  window.addEventListener('pointerup', lifted);
  window.addEventListener('pointercancel', lifted);
  controls.addEventListener('contextmenu', (e) => e.preventDefault());
  for (const b of controls.querySelectorAll('.key')) {
    pressed.set(b, 0);
    // A press without a pointer (keyboard, assistive technology): held
    // long enough for a pass to read it.
    b.addEventListener('click', (e) => {
      if (e.detail !== 0) return;
      setKey(b, true);
      setTimeout(() => { if (!pressed.get(b)) setKey(b, false); }, 120);
    });
  }

  // Shown from the start on a touch screen (index.html sets the class
  // before the first paint), and at the first touch whatever the pointer
  // media query said.
  const coarse = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
  let touched = false;
  const root = document.documentElement;
  const toggle = $('toggle');
  function showControls(on) {
    root.classList.toggle('controls-on', on);
    toggle.setAttribute('aria-pressed', String(on));
  }
  toggle.addEventListener('click', () => showControls(!root.classList.contains('controls-on')));
  showControls(coarse);
  window.addEventListener('pointerdown', (e) => {
    if (e.pointerType !== 'touch' || touched) return;
    touched = true;
    if (!coarse) showControls(true);
    keyHint();
  }, true);

  // ---- gamepads ----

  // The standard layout's buttons as bits, its sticks, its triggers' travel.
  const padsLast = [];
  let padsSeen = false;
  function pollPads() {
    const m = exports();
    const pads = navigator.getGamepads ? navigator.getGamepads() : [];
    let seen = false;
    for (let i = 0; i < 4; ++i) {
      const pad = pads[i];
      if (pad && pad.connected) {
        seen = true;
        let bits = 0;
        for (let b = 0; b < Math.min(pad.buttons.length, 17); ++b) if (pad.buttons[b].pressed) bits |= 1 << b;
        const ax = (n) => (pad.axes.length > n ? pad.axes[n] : 0);
        const tr = (n) => (pad.buttons.length > n ? pad.buttons[n].value : 0);
        const reading = [bits >>> 0, ax(0), ax(1), ax(2), ax(3), tr(6), tr(7)];
        const key = reading.join(',');
        if (padsLast[i] !== key) {
          padsLast[i] = key;
          if (m) {
            m._ps_web_gamepad(i, 0, ...reading);
          }
          if (bits && run && !run.graphics && !run.exited) tap();
        }
      } else if (padsLast[i] !== undefined) {
        padsLast[i] = undefined;
        if (m) m._ps_web_gamepad(i, 1, 0, 0, 0, 0, 0, 0, 0);
      }
    }
    padsSeen = seen;
  }
  window.addEventListener('gamepadconnected', () => {
    padsSeen = true;
    loop();
  });
  window.addEventListener('gamepaddisconnected', () => loop());

  // ---- the bar ----

  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  // The frame on screen as a PNG that carries the flight; its name, or
  // null when there is no frame on screen.
  function saveScreenshot() {
    const m = exports();
    if (!m || !m._ps_web_screenshot()) return null;
    const name = `plasmascape-${seedName()}-${m._ps_web_retraces()}.png`;
    download(m.psReadFile('/frame.png'), name, 'image/png');
    return name;
  }

  // The module's NUL-terminated text at `p`.
  function textAt(m, p) {
    let s = '';
    for (let i = p; m.HEAPU8[i]; ++i) s += String.fromCharCode(m.HEAPU8[i]);
    return s;
  }

  const errorOf = (m) => textAt(m, m._ps_web_error());

  const seedName = () => (run && run.seed !== null ? run.seed : 'x');
  // A clip's time in its name, "20270102-153007", so that clips of one
  // landscape differ (a second one in the same second is "-2").
  let lastClip = { stem: '', count: 0 };
  const clipName = (stem, type) => {
    lastClip = stem === lastClip.stem ? { stem, count: lastClip.count + 1 } : { stem, count: 1 };
    return `${stem}${lastClip.count > 1 ? `-${lastClip.count}` : ''}${clipExtension(type)}`;
  };
  const timeName = (d) => {
    const two = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
  };
  const randomSeed = () => Math.floor(Math.random() * 65536);
  const only = (seed) => ({ seeds: [String(seed)], keys: [] });
  const clipButton = $('clip');
  const openFile = $('open-file');
  const bar = {
    again: () => start(flight, true),
    new: () => {
      const seed = randomSeed();
      go(seed);
      start(only(seed), true);
    },
    fullscreen: () => {
      if (document.fullscreenElement) {
        document.exitFullscreen().catch(() => {});
        return;
      }
      document.documentElement.requestFullscreen().catch((e) => {
        say(`Fullscreen: the browser refused it (${e.message || e.name}); try again with a click on Fullscreen`, true);
      });
    },
    screenshot: () => {
      const name = saveScreenshot();
      const m = exports();
      if (!name) say(`Screenshot: ${m ? errorOf(m) : 'there is no frame on screen; fly first'}`, true);
      else say(`Saved ${name}: the frame on screen, exact.`);
    },
    clip: () => {
      const m = exports();
      const b = clipButton;
      if (!m) {
        say('Record clip: fly first', true);
        return;
      }
      if (b.getAttribute('aria-pressed') !== 'true') {
        startClip(m);
        return;
      }
      clipSaved(m, m._ps_web_clip_stop());
    },
    share: () => shareLink().then((link) => {
      if (!link) {
        say('Share: fly first', true);
        return;
      }
      const copied = navigator.clipboard && navigator.clipboard.writeText
        ? navigator.clipboard.writeText(link) : Promise.reject(new Error('no clipboard'));
      copied.then(() => shared(link, 'Link copied'), () => offerLink(link));
    }),
    heightmap: () => heightmap(),
    last: () => saveLast(),
    open: () => openFile.click(),
    toggle: null,
  };
  // A button clicked keeps the keyboard where it was (on the landscape, for
  // the keys); one pressed with the keyboard keeps it, but for those that
  // start a flight, which give it to the landscape.
  const kStartsAFlight = new Set(['again', 'new']);
  for (const [id, action] of Object.entries(bar)) {
    const b = $(id);
    b.addEventListener('mousedown', (e) => e.preventDefault());
    if (!action) continue;
    b.addEventListener('click', () => {
      action();
      if (kStartsAFlight.has(id)) screen.focus({ preventScroll: true });
    });
  }
  const fullscreenButton = $('fullscreen');
  if (!document.fullscreenEnabled) fullscreenButton.hidden = true;
  document.addEventListener('fullscreenchange', () => {
    fullscreenButton.setAttribute('aria-pressed', String(!!document.fullscreenElement));
    keyHint();
  });
  // A seed typed in, checked in the field's own terms (the range is the
  // option table's), flies that landscape.
  seedField.addEventListener('change', () => {
    const value = seedField.value.trim();
    const [lo, hi] = kRanges.seed;
    if (!/^[0-9]{1,20}$/.test(value) || Number(value) < lo || Number(value) > hi) {
      say(`Seed: '${value}' is not a whole number from ${lo} to ${hi}`, true);
      return;
    }
    go(Number(value));
    start(only(Number(value)), true);
    screen.focus({ preventScroll: true });
  });

  // No clipboard (a page on a plain-http address, say): the system's share
  // sheet where there is one, or else the link in a field of the notice's
  // line, selected, to copy.
  function offerLink(link) {
    if (navigator.share) {
      navigator.share({ title: 'plasmascape', text: 'A flight over a fractal landscape', url: link })
        .then(() => shared(link, 'Link shared'),
          (e) => { if (e.name !== 'AbortError') showLink(link); });
      return;
    }
    showLink(link);
  }
  function showLink(link) {
    notice.hidden = true;
    linkBox.hidden = false;
    linkField.value = link;
    linkField.focus({ preventScroll: true });
    linkField.select();
  }

  // ---- the clip's kind ----

  // The format and width beside Record clip (one choice, "gif-2" and the
  // like), which Save last takes too. A WebP clip is made by the
  // page's WebP encoder, a module of its own (formats/webp_relay.h),
  // fetched the first time one is recorded and kept by the service worker
  // from then on; the flight's module reaches it through its psWebp hook.
  // The kinds are the build's (clip-kinds.js, from formats/clip_kinds.inc).
  const clipKind = $('clip-kind');
  const clipTypeOf = () => (kClipTypes.includes(clipKind.value.split('-')[0]) ? clipKind.value.split('-')[0] : kClipTypes[0]);
  const clipScale = () => Number(clipKind.value.split('-')[1]) || kClipKinds[clipTypeOf()].defaultScale;
  const isVideo = (type) => kClipKinds[type].encoder === 'video';
  const clipMime = (type) => kClipKinds[type].mime;
  const clipExtension = (type) => kClipKinds[type].extension;
  const kFirstChoice = `${kClipTypes[0]}-${kClipKinds[kClipTypes[0]].defaultScale}`;
  // A video clip (MP4, WebM) is encoded by the browser (video_kinds.js),
  // each kind offered only where it can be; the script that makes the file
  // (plasmascape-video.js) is fetched at the first video clip and kept by
  // the service worker, as the WebP encoder is. Its rate is the native
  // default, 60 frames a second.
  const kVideoRate = 60;
  // The choice is laid out with every kind (so that it never changes size
  // as the page loads); one the browser does not encode is taken out of it.
  videoKindsEncoded().then((types) => {
    for (const option of clipKind.options) {
      const type = option.value.split('-')[0];
      if (!isVideo(type) || types.includes(type)) continue;
      option.hidden = true;
      option.disabled = true;
      if (option.selected) clipKind.value = kFirstChoice;
    }
  });
  let videoLoading = null;
  function videoEncoder() {
    if (!videoLoading) {
      videoLoading = new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = 'plasmascape-video.js';
        script.onload = () => (self.plasmascapeVideo ? resolve() : reject(new Error('plasmascape-video.js')));
        script.onerror = () => reject(new Error('plasmascape-video.js'));
        document.head.appendChild(script);
      });
      videoLoading.catch(() => {
        videoLoading = null;
        document.querySelectorAll('script[src="plasmascape-video.js"]').forEach((e) => e.remove());
      });
    }
    return videoLoading;
  }
  let webp = null;         // the encoder, once it is in
  let webpLoading = null;  // its promise while it comes
  let clipType = kClipTypes[0];  // the kind of the clip recording
  let lastVideo = null;    // the last video clip's encoder and file, for the tests
  let lastVideoFile = null;
  function webpEncoder() {
    if (!webpLoading) {
      webpLoading = new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = 'plasmascape-webp.js';
        script.onload = () => {
          if (!window.createPlasmascapeWebp) {
            reject(new Error('plasmascape-webp.js'));
            return;
          }
          window.createPlasmascapeWebp({ print: () => {}, printErr: () => {} })
            .then((w) => { webp = w; resolve(w); }, () => reject(new Error('plasmascape-webp.wasm')));
        };
        script.onerror = () => reject(new Error('plasmascape-webp.js'));
        document.head.appendChild(script);
      });
      webpLoading.catch(() => {
        webpLoading = null;
        document.querySelectorAll('script[src="plasmascape-webp.js"]').forEach((e) => e.remove());
      });
    }
    return webpLoading;
  }
  // Recording from the next frame on, in the kind chosen: a WebP clip
  // once its encoder is in (the flight goes on while it comes).
  function startClip(m) {
    const type = clipTypeOf();
    if (isVideo(type) && !self.plasmascapeVideo) {
      if (videoLoading) return;
      say('Record clip: fetching the video encoder…');
      videoEncoder().then(() => {
        if (exports() === m && clipButton.getAttribute('aria-pressed') !== 'true') startClip(m);
      }, (e) => say(`Record clip: the page could not load ${e.message}; check the connection and press Record clip again`, true));
      return;
    }
    if (kClipKinds[type].encoder === 'webp' && !webp) {
      if (webpLoading) return;
      say('Record clip: fetching the WebP encoder…');
      webpEncoder().then(() => {
        if (exports() === m && clipButton.getAttribute('aria-pressed') !== 'true') startClip(m);
      }, (e) => say(`Record clip: the page could not load ${e.message}; check the connection and press Record clip again`, true));
      return;
    }
    if (!m._ps_web_clip_start(kClipKinds[type].number, clipScale(), kVideoRate)) {
      say(`Record clip: ${errorOf(m)}`, true);
      return;
    }
    clipType = type;
    clipButton.setAttribute('aria-pressed', 'true');
    clipButton.textContent = 'Stop clip';
    say('Recording a clip; press Stop clip to save it.');
  }

  // A clip still recording when its flight goes (Fly again, New
  // landscape, another address): saved, as Stop clip would.
  function endClip() {
    if (clipButton.getAttribute('aria-pressed') !== 'true') return;
    const m = exports();
    if (m) clipSaved(m, m._ps_web_clip_stop());
    else clipAtRest();
  }
  function clipAtRest() {
    clipButton.setAttribute('aria-pressed', 'false');
    clipButton.textContent = 'Record clip';
  }

  // The clip that Stop clip, or the end of the flight, has written (ok),
  // saved; the button back at rest.
  function clipSaved(m, ok) {
    clipAtRest();
    if (!ok) {
      say(`Record clip: ${errorOf(m)}`, true);
      return;
    }
    const name = clipName(`plasmascape-${seedName()}-${timeName(new Date())}`, clipType);
    if (isVideo(clipType)) {
      // Its last frames encoded and the file made, while the flight goes on.
      lastVideo = m.psVideoLast;
      const type = clipType;
      say(`Record clip: finishing ${name}…`);
      m.psVideoFile.then((bytes) => {
        lastVideoFile = bytes;
        download(bytes, name, clipMime(type));
        say(`Saved ${name}.`);
      }, (e) => say(`Record clip: cannot write ${name}: ${e.message}`, true));
      return;
    }
    download(m.psReadFile(`/clip${clipExtension(clipType)}`), name, clipMime(clipType));
    say(`Saved ${name}.`);
  }

  // The flight in the fragment, packed (flight_link.js): its seed and
  // every key event as the module kept them. A promise of the link, or of
  // null before the landscape.
  function shareLink() {
    if (!run || run.seed === null || !run.module._ps_web_flight_events) return Promise.resolve(null);
    const m = run.module;
    const p = m._ps_web_flight_events() >> 2;
    const words = m.HEAPU32;
    const events = [];
    for (let i = 0, at = p + 2; i < words[p + 1]; ++i, at += 2) events.push([words[at], words[at + 1]]);
    return FlightLink.pack(words[p], events).then((packed) => `${location.origin}${location.pathname}#keys=${packed}`);
  }
  // The flight as the key script --record writes it (the module's one
  // writer), for the tests.
  function flightScript() {
    if (!run || run.seed === null) return null;
    return textAt(run.module, run.module._ps_web_flight_script());
  }

  // Longer than this, a link is cut or refused by chat apps (Discord keeps
  // 2,000 characters a message, and 2,000 is the old safe length of an
  // address): Share says so, and saves the picture that carries the
  // flight, to send instead.
  const kChatLength = 2000;
  function shared(link, how) {
    if (link.length <= kChatLength) {
      say(`${how}: it replays this flight.`);
      return;
    }
    const length = `${how}: ${link.length.toLocaleString('en')} characters, longer than chat apps keep ` +
      `(${kChatLength.toLocaleString('en')})`;
    const name = saveScreenshot();
    say(name ? `${length}; send ${name} instead, saved now: it carries the flight, and Open flight flies it.`
      : `${length}; send a clip instead: Save last ${kLastSeconds} s saves one that carries the flight.`);
  }

  // The terrain's heights as the command line's --export-heightmap writes
  // them, written by the second instance (below).
  function heightmap() {
    if (!compiled || !run || run.seed === null) {
      say('Height map: wait for the landscape', true);
      return;
    }
    const seed = run.seed;
    replay([`seed=${seed}`, 'heightmap=/heightmap.png'], {}, '/heightmap.png').then((r) => {
      if (r.status !== 0 || !r.bytes) {
        say(`Height map: ${replayError(r)}`, true);
        return;
      }
      const name = `plasmascape-${seed}-heightmap.png`;
      download(r.bytes, name, 'image/png');
      say(`Saved ${name}: the heights 0..255, 150 x 150.`);
    });
  }

  // ---- the second instance ----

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
  function replay(args, files, output, webp = false, clip = null) {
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
  const replayError = (r) => (r.errors.join(' ') || `it ended with status ${r.status}`).replace(/^plasmascape: /, '');

  // ---- the last seconds ----

  // Save last 10 s: the flight's last seconds up to the frame on screen,
  // or to its last frame once it has ended (or all of it, if shorter),
  // made after the fact and exactly, as the window's F9 does, from the
  // frames the flight's module kept as they were shown: the worker makes
  // the clip, in a time that does not grow with the flight.
  const kLastSeconds = 10;
  let saving = false;
  let lastReplay = null;  // the replay's parameters, for the tests
  function saveLast() {
    // The flight on screen, or the one that has just ended.
    const m = run && run.ready && (run.graphics || (run.exited && run.status === 0)) ? run.module : null;
    const what = `Save last ${kLastSeconds} s`;
    if (!m) {
      say(`${what}: fly first`, true);
      return;
    }
    if (saving) {
      say(`${what}: the last clip is still being saved; press it again when it is written`, true);
      return;
    }
    if (!m._ps_web_last_seconds(kLastSeconds)) {
      say(`${what}: ${errorOf(m)}`, true);
      return;
    }
    const first = m._ps_web_last_first();
    const last = m._ps_web_last_last();
    const type = clipTypeOf();
    const name = `plasmascape-${seedName()}-${last}${clipExtension(type)}`;
    const scale = clipScale();
    lastReplay = [`clip=${name}`, `clip-scale=${scale}`, `from=${first}`, `to=${last}`];
    if (isVideo(type)) lastReplay.push(`clip-rate=${kVideoRate}`);
    const frames = m.HEAPU8.slice(m._ps_web_last_frames(), m._ps_web_last_frames() + m._ps_web_last_frames_size());
    saving = true;
    say(`\u25CF SAVING the last ${kLastSeconds} s as ${name}`);
    replay([], { 'flight.txt': textAt(m, m._ps_web_last_script()), 'frames.bin': frames }, `/last${clipExtension(type)}`,
      kClipKinds[type].encoder === 'webp', { scale, first, last, kind: kClipKinds[type].number, rate: kVideoRate, video: isVideo(type) }).then((r) => {
      saving = false;
      if (r.status !== 0 || !r.bytes) {
        say(`${what}: ${replayError(r)}`, true);
        return;
      }
      download(r.bytes, name, clipMime(type));
      say(`Saved ${name}: ${first === 0 ? 'the flight from its start' : `its last ${kLastSeconds} s`}${isVideo(type) ? '' : ', exact'}.`);
    });
  }

  // ---- flights from files ----

  // A file's bytes from `at`, `n` of them at most.
  const bytesOf = (file, at, n) => file.slice(at, at + n).arrayBuffer().then((b) => new Uint8Array(b));
  const ascii = (b, at, n) => String.fromCharCode(...b.subarray(at, at + n));

  // The files the program reads a flight from: the kinds of picture it
  // writes, by their first bytes (formats/flight_note.cpp reads them the
  // same way), and its limit (a key script, or a picture, is read up to
  // 256 MiB).
  const kMaxFlightFile = 256 * 1024 * 1024;
  const kPictures = [
    { kind: 'PNG', extension: /\.png$/i, is: (b) => ascii(b, 0, 8) === '\x89PNG\r\n\x1a\n' },
    { kind: 'GIF', extension: /\.gif$/i, is: (b) => /^GIF8[79]a/.test(ascii(b, 0, 6)) },
    { kind: 'WebP', extension: /\.webp$/i, is: (b) => ascii(b, 0, 4) === 'RIFF' && ascii(b, 8, 4) === 'WEBP' },
    // A file named as a video that is none is read whole, and the program
    // says what it is not.
    { kind: 'MP4', extension: null, is: (b) => b.length >= 12 && ascii(b, 4, 4) === 'ftyp' },
    { kind: 'WebM', extension: null, is: (b) => ascii(b, 0, 4) === '\x1A\x45\xDF\xA3' },
  ];

  // Reads `file` in blocks of 1 MiB, for the walks below: at(i, n) gives
  // n bytes from i (n at most a block), or fewer at the end.
  const kBlock = 1 << 20;
  function blocks(file, size = kBlock) {
    let from = 0;
    let block = new Uint8Array(0);
    return async (i, n) => {
      if (i < from || i + n > from + block.length) {
        from = i;
        block = await bytesOf(file, i, Math.max(n, size));
      }
      return block.subarray(i - from, i - from + n);
    };
  }

  // Where a picture's flight note is, as [start, end) of the file, read
  // block by block from its start and never further than the note; null
  // when it has none (or the file ends inside a chunk before it).
  const noteAt = {
    async PNG(file, at) {
      const keyword = 'plasmascape\0';
      for (let i = 8; i + 12 <= file.size;) {
        const head = await at(i, 8 + keyword.length);
        const length = ((head[0] << 24) | (head[1] << 16) | (head[2] << 8) | head[3]) >>> 0;
        const type = ascii(head, 4, 4);
        if (length > file.size - i - 12 || type === 'IEND') return null;
        if (type === 'zTXt' && ascii(head, 8, keyword.length) === keyword) return [i, i + 12 + length];
        i += 12 + length;
      }
      return null;
    },
    async GIF(file, at) {
      const table = (flags) => (flags & 0x80 ? 3 << ((flags & 7) + 1) : 0);
      let i = 13 + table((await at(10, 1))[0]);
      // The data sub-blocks from i; false when the file ends inside them.
      const skip = async () => {
        while (i < file.size) {
          const n = (await at(i++, 1))[0];
          if (n === 0) return true;
          if (n > file.size - i) return false;
          i += n;
        }
        return false;
      };
      while (i < file.size) {
        const start = i;
        const introducer = (await at(i++, 1))[0];
        if (introducer === 0x3B) return null;
        if (introducer === 0x21 && i < file.size) {
          const label = (await at(i++, 1))[0];
          if (!await skip()) return null;
          // Ours begins with the note's check line.
          if (label === 0xFE && ascii(await at(start + 3, 19), 0, 19) === '# plasmascape fligh') return [start, i];
        } else if (introducer === 0x2C && i + 9 <= file.size) {
          i += 9;
          i += table((await at(i - 1, 1))[0]) + 1;
          if (!await skip()) return null;
        } else {
          return null;
        }
      }
      return null;
    },
    async WebP(file, at) {
      for (let i = 12; i + 8 <= file.size;) {
        const head = await at(i, 8);
        const length = (head[4] | (head[5] << 8) | (head[6] << 16) | (head[7] << 24)) >>> 0;
        if (length > file.size - i - 8) return null;
        if (ascii(head, 0, 4) === 'XMP ') return [i, i + 8 + length];
        i += 8 + length + (length & 1);
      }
      return null;
    },
  };
  // A video's flight, read as formats/flight_note.cpp reads it: its
  // headers one by one, every box or element passed over but the one that
  // holds the note, which is read whole; what is read is given to the
  // program as a smaller file of the kind, in which the program finds what
  // it would find in the whole (the note, none, or the damage that stops
  // the reading, told in its own words): a first box or element of the
  // kind's, then the headers the reading went into and the box or element
  // it stopped at, as far as the file has it.
  const be32 = (b, i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
  // EBML's numbers: an ID of 1 to 4 bytes, a size of 1 to 8, each led by
  // its length's marker bit. { length, value } from b[i]: value null for a
  // size of all ones (unknown), length 0 when the marker is not within
  // `most`, value undefined when b ends inside it.
  function vint(b, i, most, keepMarker) {
    let length = 1;
    while (length <= most && (b[i] & (0x80 >> (length - 1))) === 0) ++length;
    if (length > most) return { length: 0 };
    if (i + length > b.length) return { length };
    let value = keepMarker ? b[i] : b[i] & (0xFF >> length);
    let ones = value === 0xFF >> length;
    for (let k = 1; k < length; ++k) {
      value = value * 256 + b[i + k];
      ones = ones && b[i + k] === 0xFF;
    }
    return { length, value: !keepMarker && ones ? null : value };
  }
  // The elements in `b`, up to one that does not fit.
  function elements(b) {
    const out = [];
    for (let i = 0; i < b.length;) {
      const id = vint(b, i, 4, true);
      const size = id.value === undefined ? {} : vint(b, i + id.length, 8, false);
      if (!id.length || id.value === undefined || !size.length || size.value === undefined) break;
      const at = i + id.length + size.length;
      const end = size.value === null ? b.length : at + size.value;
      if (end > b.length) break;
      out.push({ id: id.value, body: b.subarray(at, end) });
      i = end;
    }
    return out;
  }
  // Whether a Tags element's body has a SimpleTag named PLASMASCAPE (by
  // its last TagName).
  const hasFlightTag = (tags) => elements(tags).some((tag) => tag.id === 0x7373 && elements(tag.body)
    .some((simple) => {
      const names = simple.id === 0x67C8 ? elements(simple.body).filter((part) => part.id === 0x45A3) : [];
      const name = names.length ? names[names.length - 1].body : [];
      return name.length === 11 && ascii(name, 0, 11) === 'PLASMASCAPE';
    }));
  const kMostMoov = 64 << 20;
  const kMostTags = 16 * 1024 * 1024 + 4096;
  const videoFlight = {
    // The top-level boxes: the moov read whole.
    async MP4(file, at) {
      const out = [new Uint8Array([0, 0, 0, 16, 0x66, 0x74, 0x79, 0x70, 0x69, 0x73, 0x6F, 0x6D, 0, 0, 0, 0])];  // ftyp isom
      for (let i = 0; i < file.size;) {
        const head = await at(i, 16);
        let size = be32(head, 0);
        let header = 8;
        if (head.length >= 16 && size === 1) {
          size = be32(head, 8) * 2 ** 32 + be32(head, 12);
          header = 16;
        }
        if (head.length < header || (size === 1 && header === 8)) return [...out, head];  // cut in its header
        const own = head.slice(0, header);
        if (size !== 0 && size < header) return [...out, own];
        const left = file.size - i;
        if (ascii(head, 4, 4) !== 'moov') {
          if (size === 0) break;  // the last box
          if (size > left) return [...out, own];
          i += size;
          continue;
        }
        if (size === 0) {
          // To the file's end: its size said instead, the same box.
          size = left;
          own.set([left >>> 24, (left >>> 16) & 0xFF, (left >>> 8) & 0xFF, left & 0xFF]);
        }
        if (size - header > kMostMoov) return [...out, own];
        return [...out, own, await bytesOf(file, i + header, Math.min(size, left) - header)];
      }
      return out;
    },
    // Element by element, into the Segment and any element of unknown
    // size; each Tags read whole, up to the one with the flight.
    async WebM(file, at) {
      const out = [new Uint8Array([0x1A, 0x45, 0xDF, 0xA3, 0x80])];  // an empty EBML header
      for (let i = 0; i < file.size;) {
        const head = await at(i, 12);
        const id = vint(head, 0, 4, true);
        if (!id.length) return [...out, head.subarray(0, 1)];
        const size = id.value === undefined || id.length >= head.length ? { length: 1 } : vint(head, id.length, 8, false);
        if (id.value === undefined || size.value === undefined) return [...out, head];  // cut in its header
        if (!size.length) return [...out, head.subarray(0, id.length + 1)];
        const header = id.length + size.length;
        const own = head.slice(0, header);
        const left = file.size - i - header;
        if (id.value === 0x18538067 || size.value === null) {
          out.push(own);
          i += header;
        } else if (id.value !== 0x1254C367) {
          if (size.value > left) return [...out, own];
          i += header + size.value;
        } else {
          if (size.value > kMostTags) return [...out, own];
          const tags = await bytesOf(file, i + header, Math.min(size.value, left));
          out.push(own, tags);
          if (size.value > left || hasFlightTag(tags)) return out;
          i += header + size.value;
        }
      }
      return out;
    },
  };
  const joined = (parts) => {
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    parts.reduce((at, p) => (out.set(p, at), at + p.length), 0);
    return out;
  };

  // The smallest picture of the kind that holds `note` (its chunk or
  // block as the file has it, or none): what the program reads the
  // flight from, its damage and all, without the frames.
  function pictureOf(kind, head, note) {
    const join = (...parts) => {
      const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
      let at = 0;
      for (const p of parts) {
        out.set(p, at);
        at += p.length;
      }
      return out;
    };
    const none = new Uint8Array(0);
    // Each ends where its format ends, so that one without a note reads
    // as whole: a PNG's IEND, a GIF's trailer, a RIFF as long as its note.
    const iend = new Uint8Array([0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82]);
    if (kind === 'PNG') return join(head.subarray(0, 8), note || none, iend);
    if (kind === 'GIF') {
      const screen = head.slice(0, 13);
      screen[10] = 0;  // no colour table
      return join(screen, note || none, new Uint8Array([0x3B]));
    }
    const chunk = note || none;
    const pad = new Uint8Array(chunk.length & 1);  // a chunk of odd length is padded
    const riff = head.slice(0, 12);
    new DataView(riff.buffer).setUint32(4, 4 + chunk.length + pad.length, true);
    return join(riff, chunk, pad);
  }

  // The bytes the program is to read a flight from: a key script whole, a
  // picture as far as its note; or the notice when the file cannot be one.
  async function flightFile(file, name) {
    const given = 'give a picture plasmascape wrote, or a key script';
    if (file.size === 0) return { refused: `${name} is empty; ${given}` };
    const head = await bytesOf(file, 0, 16);
    const picture = kPictures.find((p) => p.is(head));
    const named = kPictures.find((p) => p.extension && p.extension.test(name));
    if (named && picture !== named) return { refused: `${name} is not a ${named.kind}: its first bytes are not a ${named.kind}'s; ${given}` };
    if (file.size > kMaxFlightFile) {
      return { refused: picture ? `${name}: a picture larger than 256 MiB, too large to read its flight from; open a smaller picture of the flight`
        : `${name}: larger than 256 MiB, not a key script; ${given}` };
    }
    if (!picture) return { bytes: await bytesOf(file, 0, file.size), kind: null };
    if (videoFlight[picture.kind]) return { bytes: joined(await videoFlight[picture.kind](file, blocks(file, 1 << 16))), kind: picture.kind };
    const where = await noteAt[picture.kind](file, blocks(file));
    if (where && where[1] - where[0] > kMaxFlightFile) return { refused: `${name}: its flight is larger than 256 MiB; open a smaller picture of the flight` };
    return { bytes: pictureOf(picture.kind, head, where && await bytesOf(file, where[0], where[1] - where[0])), kind: picture.kind };
  }

  // Open flight, or a file dropped on the page: a picture plasmascape
  // wrote (PNG, GIF, WebP) or a key script flies the flight it carries.
  // It is read by a replay first, so that a file without a flight, or a
  // damaged one, is one notice and the flight on screen goes on.
  function openFlight(file) {
    if (failed || !file || !compiled) return;
    // Its name in the in-memory file system, as the messages give it; the
    // root's own folders are not taken.
    // eslint-disable-next-line no-control-regex -- a name's control characters go too
    let name = file.name.replace(/[/\\\x00-\x1f]/g, '_').slice(-100) || 'flight';
    if (/^(\.\.?|dev|tmp|proc|home)$/.test(name)) name = `flight-${name}`;
    flightFile(file, name).then(({ bytes, kind, refused }) => {
      if (refused) {
        say(`Open flight: ${refused}`, true);
        return undefined;
      }
      say(`Opening ${name}`);
      return replay(['headless', 'frames=1', `keys=${name}`], { [name]: bytes }, null).then((r) => {
        if (r.status !== 0) {
          say(`Open flight: ${replayError(r)}`, true);
          return;
        }
        start({ seeds: [], keys: [], file: { name, bytes, kind } }, true);
        screen.focus({ preventScroll: true });
        say(`Flying ${name}: the flight it carries.`);
      });
    }, (e) => say(`Open flight: ${name} cannot be read (${e.message || e.name}); try again`, true));
  }
  openFile.addEventListener('change', () => {
    const file = openFile.files[0];
    openFile.value = '';
    openFlight(file);
  });
  const hasFiles = (e) => e.dataTransfer && [...e.dataTransfer.types].includes('Files');
  window.addEventListener('dragover', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('drop', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    openFlight(e.dataTransfer.files[0]);
  });

  // ---- the app ----

  function wakeLock(r) {
    if (!navigator.wakeLock || document.hidden || r.lock) return;
    navigator.wakeLock.request('screen').then((lock) => {
      if (run === r && r.graphics) r.lock = lock;
      else lock.release();
      lock.addEventListener('release', () => { if (r.lock === lock) r.lock = null; });
    }, () => {});
  }
  function release(r) {
    if (r.lock) {
      r.lock.release().catch(() => {});
      r.lock = null;
    }
  }

  // For the browser tests.
  window.plasmascapeTest = {
    ready: () => !!exports() && typeof exports()._ps_web_retraces === 'function',
    videoMemory: () => {
      const m = run.module;
      const p = m._ps_web_video_memory();
      return Array.from(m.HEAPU8.subarray(p, p + 64000));
    },
    palette: () => {
      const m = run.module;
      const p = m._ps_web_palette();
      return Array.from(m.HEAPU8.subarray(p, p + 768));
    },
    // What the canvas shows, read back: { w, h, data } (R, G, B, A).
    shown: () => {
      const ctx = canvas.getContext('2d', { alpha: false });
      return { w: canvas.width, h: canvas.height,
        data: Array.from(ctx.getImageData(0, 0, canvas.width, canvas.height).data) };
    },
    retraces: () => run.module._ps_web_retraces(),
    videoMode: () => run.module._ps_web_video_mode(),
    exitStatus: () => (run ? run.status : undefined),
    seed: () => (run ? run.seed : null),
    text: () => text.textContent,
    notice: () => notice.textContent,
    shareLink: () => shareLink(),
    flightScript: () => flightScript(),
    lastReplay: () => lastReplay,
    // The last video clip recorded: its first and last passes, and frames.
    lastVideo: () => (lastVideo && lastVideoFile ? {
      first: lastVideo.first, last: lastVideo.last, frames: lastVideo.frames,
      file: btoa(Array.from(lastVideoFile, (b) => String.fromCharCode(b)).join('')),
    } : null),
    timings: () => ({ ...timings }),
    framesDrawn: () => framesDrawn,
  };

  // ---- updates ----

  // The service worker keeps the page's files, and a new build's worker
  // takes over as soon as it has them. When it does during a load that
  // has not begun to fly, the page reloads into the new version at once;
  // otherwise the next load is the new version. The version (the cache's
  // name, "0.1.0-<hash>") is said once, on the first load that runs it.
  const kVersionKey = 'plasmascape-version';
  function updates(workers) {
    const updating = !!workers.controller;
    workers.register('sw.js').catch(() => {});
    workers.addEventListener('controllerchange', () => {
      if (!updating) return;  // the first visit's worker: this is its version
      if (!run || (!run.graphics && !run.start && !run.exited)) {
        location.reload();
        return;
      }
      version().then((v) => say(`${v ? `Version ${shownVersion(v, null)}` : 'A new version'} is ready: reload to use it.`,
        false, true));
    });
    if (!updating) {
      workers.ready.then(() => version()).then((v) => remember(v)).catch(() => {});
      return;
    }
    version().then((v) => {
      const before = remember(v);
      if (v && before && before !== v) say(`Updated to ${shownVersion(v, before)}.`, false, true);
    }).catch(() => {});
  }
  // The version whose files the cache holds (the one this load runs, until
  // a new worker takes over), or null.
  function version() {
    return caches.keys().then((names) => {
      const ours = names.filter((n) => n.startsWith('plasmascape-')).map((n) => n.slice(12));
      return ours.length === 1 ? ours[0] : null;
    });
  }
  function remember(v) {
    try {
      const before = localStorage.getItem(kVersionKey);
      if (v) localStorage.setItem(kVersionKey, v);
      return before;
    } catch {
      return null;  // no storage: nothing said
    }
  }
  // "0.2.0"; the build too when the number is the one before's.
  function shownVersion(v, before) {
    const number = v.replace(/-[0-9a-f]+$/, '');
    return before && before.replace(/-[0-9a-f]+$/, '') !== number ? number : `${number} (build ${v.slice(number.length + 1, number.length + 9)})`;
  }

  // ---- the address ----

  // The flight on screen is the one its address names: the address the
  // page opened with, a seed typed or drawn (a new entry of the history,
  // in the fragment as a Share link's flight is, so that a link pasted in
  // is no new page), or one the user went to (a link, Back, Forward).
  let address = null;
  function go(seed) {
    history.pushState(null, '', `${location.pathname}#seed=${seed}`);
    address = location.href;
  }
  function fromHere(autostart) {
    address = location.href;
    const f = fromAddress();
    if (f.unknown) {
      const names = f.unknown.map((n) => `?${n}=`).join(', ');
      nothingToFly(`plasmascape: the page has no parameter ${names}; it takes ?seed=N and ?keys=SCRIPT`);
      return;
    }
    if (!f.keys.some(FlightLink.isPacked)) {
      start(f, autostart);
      return;
    }
    // A packed flight is unpacked and checked first: a link that was cut,
    // joined or changed is told, and the flight on screen, if any, goes on.
    const here = address;
    Promise.all(f.keys.map((k) => (FlightLink.isPacked(k) ? FlightLink.unpack(k).then(FlightLink.script) : k)))
      .then((keys) => {
        if (address === here) start({ seeds: f.seeds, keys }, autostart);
      }, (e) => {
        if (address !== here) return;
        const what = e instanceof FlightLink.Refused ? e.message : `this link cannot be read (${e.message}); reload the page`;
        if (run || pending) say(`Link: ${what}`, true);
        else nothingToFly(`plasmascape: ?keys=: ${what}`);
      });
  }
  // No flight for this address: the text screen says why.
  function nothingToFly(message) {
    say('');
    endClip();
    stop();
    pending = null;
    flight = null;
    text.textContent = '';
    screen.classList.remove('graphics');
    hint.hidden = true;
    line(message, 'err');
  }
  const moved = () => {
    if (location.href !== address) fromHere(true);
  };
  window.addEventListener('popstate', moved);
  window.addEventListener('hashchange', moved);

  // ---- start-up ----

  if (location.protocol === 'file:') {
    hint.hidden = true;
    line('plasmascape: this page runs from a web server, not from a file: run make serve and ' +
      'open http://127.0.0.1:8000/', 'err');
    return;
  }
  // The keys fly from the start (not on a touch screen, where the focus
  // would only draw its ring).
  if (!coarse) screen.focus({ preventScroll: true });
  load();
  fromHere(false);
  if ('serviceWorker' in navigator) updates(navigator.serviceWorker);
})();
