// The clip's kind, its encoders (WebP, video), Record clip and Stop clip.
import { download } from './bar.js';
import { $, clipButton } from './elements.js';
import { errorOf, exports, seedName } from './flights.js';
import { say } from './text.js';

// The format and width beside Record clip (one choice, "gif-2" and the
// like), which Save last takes too. A WebP clip is made by the
// page's WebP encoder, a module of its own (formats/webp_relay.h),
// fetched the first time one is recorded and kept by the service worker
// from then on; the flight's module reaches it through its psWebp hook.
const clipKind = $('clip-kind');
// The choice index.html selects at first.
const kFirstKind = [...clipKind.options].find((option) => option.defaultSelected) || clipKind.options[0];
// The kinds are the build's (clip-kinds.js, from formats/clip_kinds.inc).
export const clipTypeOf = () => (kClipTypes.includes(clipKind.value.split('-')[0]) ? clipKind.value.split('-')[0] : kClipTypes[0]);
export const clipScale = () => Number(clipKind.value.split('-')[1]) || kClipKinds[clipTypeOf()].defaultScale;
export const isVideo = (type) => kClipKinds[type].encoder === 'video';
export const clipMime = (type) => kClipKinds[type].mime;
export const clipExtension = (type) => kClipKinds[type].extension;
// A video clip (MP4, WebM) is encoded by the browser (video_kinds.js),
// each kind offered only where it can be; the script that makes the file
// (plasmascape-video.js) is fetched at the first video clip and kept by
// the service worker, as the WebP encoder is. Its rate is the native
// default (cli/flight.h's kClipRate, 60 frames a second).
export const kVideoRate = kPageDefaults['clip-rate'];
// The choice is laid out with every kind (so that it never changes size
// as the page loads); one the browser does not encode is taken out of it.
videoKindsEncoded().then((types) => {
  for (const option of clipKind.options) {
    const type = option.value.split('-')[0];
    if (!isVideo(type) || types.includes(type)) continue;
    option.hidden = true;
    option.disabled = true;
    if (option.selected) clipKind.value = kFirstKind.value;
  }
});
export let webp = null;         // the WebP encoder, once it is in
let clipType = kClipTypes[0];  // the kind of the clip recording
export let lastVideo = null;    // the last video clip's encoder and file, for the tests
export let lastVideoFile = null;
// A script of the page's own, fetched once: its promise, which `ready`
// settles once the script is in; one that fails is forgotten and its
// element taken out, so that the next try fetches it again.
const loading = new Map();  // script -> its promise
function loadScript(src, ready) {
  if (!loading.has(src)) {
    const promise = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = () => Promise.resolve().then(ready).then(resolve, reject);
      script.onerror = () => reject(new Error(src));
      document.head.appendChild(script);
    });
    promise.catch(() => {
      loading.delete(src);
      document.querySelectorAll(`script[src="${src}"]`).forEach((e) => e.remove());
    });
    loading.set(src, promise);
  }
  return loading.get(src);
}
// The encoders a clip kind's row may name, fetched at the first clip that
// needs one: its script, its name in notices, whether it is in, and what
// makes it ready once its script is.
const kEncoders = {
  webp: {
    script: 'plasmascape-webp.js', name: 'WebP encoder', ready: () => webp !== null,
    start: () => {
      if (!window.createPlasmascapeWebp) throw new Error('plasmascape-webp.js');
      return window.createPlasmascapeWebp({ print: () => {}, printErr: () => {} })
        .then((w) => { webp = w; }, () => { throw new Error('plasmascape-webp.wasm'); });
    },
  },
  video: {
    script: 'plasmascape-video.js', name: 'video encoder', ready: () => Boolean(self.plasmascapeVideo),
    start: () => {
      if (!self.plasmascapeVideo) throw new Error('plasmascape-video.js');
    },
  },
};
// Recording from the next frame on, in the kind chosen: a WebP clip
// once its encoder is in (the flight goes on while it comes).
export function startClip(m) {
  const type = clipTypeOf();
  const encoder = kEncoders[kClipKinds[type].encoder];
  if (encoder && !encoder.ready()) {
    if (loading.has(encoder.script)) return;
    say(`Record clip: fetching the ${encoder.name}…`);
    loadScript(encoder.script, encoder.start).then(() => {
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
export function endClip() {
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
export function clipSaved(m, ok) {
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
