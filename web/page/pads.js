// Gamepads, read on every animation frame while there are any.
import { loop } from './drawing.js';
import { exports, run, tap } from './flights.js';

// The standard layout's buttons as bits, its sticks, its triggers' travel.
const padsLast = [];
export let padsSeen = false;
export function pollPads() {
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
