// Drawing: the frame the module presents, onto the canvas.
import { boxPixels } from './box.js';
import { canvas, timings } from './elements.js';
import { exports, run } from './flights.js';
import { padsSeen, pollPads } from './pads.js';

let raf = 0;
let context2d = null;
export let framesDrawn = 0;
export function loop() {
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
export function draw() {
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
