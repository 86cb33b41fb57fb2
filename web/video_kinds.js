// The page's video clips: the browser's encoder settings for each video
// kind (their rows, formats/clip_kinds.inc, give the rest), and whether
// this browser encodes them. Joined into page.js (its clip choice offers a
// kind only where the browser encodes it) and into plasmascape-video.js
// (the encoder, fetched at the first video clip).
//
// As the native files are (formats/video.h): each of the 320 x 200 pixels
// an N x N block, N = 2 or 4, the 4:3 screen carried as the display size
// (a 5:6 sample aspect), BT.709 at the limited range, a key frame at
// least every 2 s, and a constant rate: 60 or 30 frames a second, or 70
// for every pass at the retrace's 25175000 / (800 x 449) Hz.
'use strict';

// Each kind by its row's name: the codec asked of the browser (and any
// settings of its own), its packets' codec and its file's format as
// mediabunny names them, and the tag the flight rides in.
const kVideoKinds = {
  // H.264 High at level 4.0 (1280 x 800 at 60 frames a second fits).
  mp4: {
    codec: 'avc1.640028', what: 'MP4 (H.264)', settings: { avc: { format: 'avc' } }, packets: 'avc',
    format: (mb) => new mb.Mp4OutputFormat({ fastStart: 'in-memory', metadataFormat: 'mdta' }), tag: 'plasmascape',
  },
  // VP9 profile 0, 8 bits, level 4.0.
  webm: {
    codec: 'vp09.00.40.08', what: 'WebM (VP9)', settings: {}, packets: 'vp9',
    format: (mb) => new mb.WebMOutputFormat(), tag: 'PLASMASCAPE',
  },
};

// The frames a second of a clip's `rate` (30, 60 or 70).
const videoFramesPerSecond = (rate) => (rate === 70 ? 125875 / 1796 : rate);

// The bitrates asked, by kind and scale, at 60 frames a second: what keeps
// the weakest frame of a turning flight 2 dB or more above the floor (35 dB
// at 640 x 400, 38 at 1280 x 800) in Chromium's and Firefox's encoders.
// The real-time encoders take less where the picture needs less: Chromium's
// H.264 about 11 and 7.4 Mbit/s, its VP9 12.7 and 9.9; Firefox's VP9 9.9
// and 4.9.
const kVideoBitrates = { mp4: { 2: 16e6, 4: 12e6 }, webm: { 2: 20e6, 4: 16e6 } };

// The encoder's settings for a clip of `type` at `scale` and `rate`. The
// content is marked as text: a picture of one-pixel lines with sharp
// edges, for which Chromium's encoders keep the lines at a third to half of
// the bitrate a camera's picture needs (Firefox takes no hint).
function videoConfig(type, scale, rate) {
  const config = {
    codec: kVideoKinds[type].codec,
    width: 320 * scale,
    height: 200 * scale,
    displayWidth: 320 * scale,
    displayHeight: 240 * scale,
    framerate: videoFramesPerSecond(rate),
    bitrate: Math.round(kVideoBitrates[type][scale] * videoFramesPerSecond(rate) / 60),
    latencyMode: 'quality',
    contentHint: 'text',
  };
  return Object.assign(config, kVideoKinds[type].settings);
}

// The kinds this browser encodes at every size and rate the page offers,
// each asked of VideoEncoder.isConfigSupported: a promise of their types.
function videoKindsEncoded() {
  if (typeof VideoEncoder === 'undefined' || !VideoEncoder.isConfigSupported) return Promise.resolve([]);
  const asked = Object.keys(kVideoKinds).map((type) => Promise.all([2, 4].map((scale) =>
    VideoEncoder.isConfigSupported(videoConfig(type, scale, 60)).then((r) => !!r.supported, () => false)))
    .then((all) => (all.every(Boolean) ? type : null)));
  return Promise.all(asked).then((types) => types.filter(Boolean));
}
