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
//
// One module a job, each named here; the build joins them into one
// page.js (web/CMakeLists.txt). A module's listeners are set when it is
// first run, in this order.
import './elements.js';    // the page's elements, and its timings
import './parameters.js';  // the page's parameters: an address read, a flight's arguments
import './address.js';     // the address: the flight it names, followed
import './text.js';        // the text screen and the notice
import './box.js';         // the 4:3 box and its canvas's size
import './load.js';        // the module, fetched and compiled once
import './flights.js';     // one instance of the module a flight, and its hooks
import './drawing.js';     // the frames onto the canvas
import './keys.js';        // the keyboard, the on-screen keys and the key hint
import './pads.js';        // gamepads
import './bar.js';         // the bar's actions, the seed field, downloads
import './clips.js';       // the clip's kind, its encoders, Record clip
import './share.js';       // Share: the flight's link
import './replayer.js';    // the second, headless instance in a worker
import './last.js';        // Save last: the flight's last seconds
import './files.js';       // flights from files (Open flight, a file dropped)
import './app.js';         // the wake lock and the browser tests' hook
import './updates.js';     // the service worker and new versions
import { fromHere } from './address.js';
import { hint, screen } from './elements.js';
import { coarse } from './keys.js';
import { load } from './load.js';
import { line } from './text.js';
import { updates } from './updates.js';

// Start-up.
if (location.protocol === 'file:') {
  hint.hidden = true;
  line('plasmascape: this page runs from a web server, not from a file: run make serve and ' +
    'open http://127.0.0.1:8000/', 'err');
} else {
  // The keys fly from the start (not on a touch screen, where the focus
  // would only draw its ring).
  if (!coarse) screen.focus({ preventScroll: true });
  load();
  fromHere(false);
  if ('serviceWorker' in navigator) updates(navigator.serviceWorker);
}
