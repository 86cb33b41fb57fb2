// The 4:3 box and the size of its canvas.
import { draw } from './drawing.js';
import { $, canvas, screen } from './elements.js';
import { run } from './flights.js';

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
export let boxPixels = { w: 1, h: 1 };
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
