// The 4:3 box and the size of its canvas.
import { draw } from './drawing.js';
import { canvas, screen } from './elements.js';
import { run } from './flights.js';

// The box is the largest 4:3 the stage holds (page.css), w x h device
// pixels (its size times the pixel ratio). The canvas holds the crisp
// picture, the frame at the largest whole multiple of 320 x 200 the box
// holds, and the browser smooths it the rest of the way into the box:
// the look of the window's presenter, for a canvas of a third or so of
// the box's pixels to fill, hand over and composite each frame. On a big
// screen at a high pixel ratio (more than 2560 x 1920 of them, a frame
// pixel 8 or more wide) the canvas is the frame itself, 320 x 200, and
// the browser scales it, pixelated: drawing every pixel there would cost
// the page's thread more than the flight, for no difference one sees.
const kMaxCanvasPixels = 2560 * 1920;
export let boxPixels = { w: 1, h: 1 };
function sized(w, h) {
  const raw = w * h > kMaxCanvasPixels;
  canvas.classList.toggle('raw', raw);
  const crisp = raw ? 1 : Math.max(1, Math.min(Math.floor(w / 320), Math.floor(h / 200)));
  w = 320 * crisp;
  h = 200 * crisp;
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
  sized(Math.round(r.width * ratio), Math.round(r.height * ratio));
}
new ResizeObserver(layout).observe(screen);
window.addEventListener('resize', layout);  // the pixel ratio, zooming
