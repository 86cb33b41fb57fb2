// The page's video encoder (plasmascape-video.js, fetched at the first
// video clip and kept by the service worker): the browser's VideoEncoder
// makes the frames the flight's module relays (formats/video_relay.h), and
// mediabunny (joined before this, as psMediabunny) puts them in their MP4
// or WebM with the flight, as the native files carry it: an MP4 metadata
// item (an mdta key) "plasmascape", a WebM SimpleTag PLASMASCAPE. The
// page and its worker (Save last) both load it; plasmascapeVideo is what
// the module's psVideo hook gives.
'use strict';

(function () {
  const kColours = { primaries: 'bt709', transfer: 'bt709', matrix: 'bt709', fullRange: false };

  // A VP9 key frame says its colours in its own header, and FFmpeg's
  // decoder takes them from there over the file's: Firefox's encoder leaves
  // them unknown, which FFmpeg then reads as BT.601, every colour off (34.8
  // dB at best against the exact frame at 640 x 400; 44 dB once said).
  // The frames are BT.709, so a key frame of profile 0 (its marker, the
  // profile and key bits, the sync code) whose colour space is unknown is
  // given BT.709, as FFmpeg's vp9_metadata filter does; the range bit after
  // it (limited) is left as it stands.
  function vp9SaysBt709(data) {
    if (data.length < 5 || (data[0] & 0xFC) !== 0x80 || data[1] !== 0x49 || data[2] !== 0x83
      || data[3] !== 0x42 || (data[4] >> 5) !== 0) return;
    data[4] |= 2 << 5;  // CS_BT_709
  }

  class VideoClip {
    constructor(type, scale, rate) {
      if (!kVideoKinds[type] || typeof VideoEncoder === 'undefined') {
        throw new Error(`this browser cannot encode ${kVideoKinds[type] ? kVideoKinds[type].what : type}; choose another kind`);
      }
      this.type = type;
      this.rate = rate;
      this.fps = videoFramesPerSecond(rate);
      this.config = videoConfig(type, scale, rate);
      // mediabunny's name of the codec the encoder was given.
      this.codec = kVideoKinds[type].packets;
      this.keyEvery = 2 * rate;  // a key frame at least every 2 s (140 passes at 70)
      this.packets = [];
      this.failure = '';
      this.first = null;  // the first and last passes given, and the frames
      this.last = null;
      this.frames = 0;
      this.encoder = new VideoEncoder({
        output: (chunk, meta) => {
          const data = new Uint8Array(chunk.byteLength);
          chunk.copyTo(data);
          if (this.codec === 'vp9' && chunk.type === 'key') vp9SaysBt709(data);
          this.packets.push({ data, key: chunk.type === 'key', timestamp: chunk.timestamp, meta });
        },
        error: (e) => this.fail(`the browser's encoder failed (${e.message || e.name}); try again`),
      });
      this.encoder.configure(this.config);
    }

    fail(message) {
      if (!this.failure) this.failure = message;
    }

    error() {
      return this.failure;
    }

    // Video frame j's time, in the microseconds the encoder takes.
    time(j) {
      return Math.round(j * 1e6 / this.fps);
    }

    // Pass `pass` (its yuv420p planes in `picture`) as video frames `from`
    // to `to` - 1; false once the clip has failed.
    add(pass, from, to, picture) {
      if (this.failure) return false;
      if (this.first === null) this.first = pass;
      this.last = pass;
      const { width, height, displayWidth, displayHeight } = this.config;
      try {
        const frame = new VideoFrame(picture, {
          format: 'I420', codedWidth: width, codedHeight: height, displayWidth, displayHeight,
          timestamp: this.time(from), duration: this.time(from + 1) - this.time(from), colorSpace: kColours,
        });
        for (let j = from; j < to; ++j) {
          const shown = j === from ? frame
            : new VideoFrame(frame, { timestamp: this.time(j), duration: this.time(j + 1) - this.time(j) });
          this.encoder.encode(shown, { keyFrame: j % this.keyEvery === 0 });
          if (shown !== frame) shown.close();
          ++this.frames;
        }
        frame.close();
      } catch (e) {
        this.fail(`the browser's encoder failed (${e.message || e.name}); try again`);
      }
      return !this.failure;
    }

    abandon() {
      if (this.encoder.state !== 'closed') this.encoder.close();
    }

    // The file, once the encoder has the last frame done: a promise of its
    // bytes, or of the error that stopped it.
    finish(note) {
      const mb = self.psMediabunny;
      const kind = kVideoKinds[this.type];
      return this.encoder.flush().then(() => {
        this.encoder.close();
        if (this.failure) throw new Error(this.failure);
        const output = new mb.Output({ format: kind.format(mb), target: new mb.BufferTarget() });
        const source = new mb.EncodedVideoPacketSource(kind.packets);
        output.addVideoTrack(source, { frameRate: this.fps });
        output.setMetadataTags({ raw: { [kind.tag]: note } });
        let chain = output.start();
        for (const p of this.packets) {
          const j = Math.round(p.timestamp * this.fps / 1e6);
          const packet = new mb.EncodedPacket(p.data, p.key ? 'key' : 'delta', j / this.fps, 1 / this.fps);
          chain = chain.then(() => source.add(packet, p.meta));
        }
        return chain.then(() => output.finalize()).then(() => new Uint8Array(output.target.buffer));
      }, (e) => {
        throw new Error(this.failure || `the browser's encoder failed (${e.message || e.name}); try again`);
      });
    }
  }

  self.plasmascapeVideo = {
    open: (type, scale, rate) => new VideoClip(type, scale, rate),
  };
})();
