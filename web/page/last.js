// Save last: the flight's last seconds as a clip, made by the second
// instance.
import { download } from './bar.js';
import { clipExtension, clipMime, clipScale, clipTypeOf, isVideo, kVideoRate } from './clips.js';
import { errorOf, run, seedName, textAt } from './flights.js';
import { replay, replayError } from './replayer.js';
import { say } from './text.js';

// Save last 10 s: the flight's last seconds up to the frame on screen,
// or to its last frame once it has ended (or all of it, if shorter),
// made after the fact and exactly, as the window's F9 does, from the
// frames the flight's module kept as they were shown: the worker makes
// the clip, in a time that does not grow with the flight.
export const kLastSeconds = kPageDefaults['clip-seconds'];  // the seconds the flight's module keeps
let saving = false;
export let lastReplay = null;  // the replay's parameters, for the tests
export function saveLast() {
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
