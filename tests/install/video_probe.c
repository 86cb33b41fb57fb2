/* Loads the zip's FFmpeg DLLs as plasmascape.exe does for a video clip (from
 * its own folder: windows-check puts this exe there) and encodes a few
 * frames with each encoder the clips use, so that a DLL that is missing,
 * does not load under Windows, lacks an encoder or a muxer, or is built
 * under the GPL is caught before a user's first clip. One line per check
 * on standard output, "ok: ..." or "FAIL: ..."; exit status 1 when one
 * fails. */
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <stdio.h>
#include <string.h>

static int failures;

static void check(int ok, const char* what, const char* detail) {
  printf("%s: %s%s%s\n", ok ? "ok" : "FAIL", what, detail[0] ? ": " : "", detail);
  if (!ok) ++failures;
}

/* Frames of 64 x 64 pixels through the encoder NAME: how many packets. */
static int encode(const char* name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == NULL) return -1;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  int packets = -2;
  if (c == NULL || frame == NULL || packet == NULL) goto done;
  c->width = c->height = 64;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = (AVRational){1, 60};
  c->framerate = (AVRational){60, 1};
  if (avcodec_open2(c, codec, NULL) < 0) goto done;
  frame->format = c->pix_fmt;
  frame->width = c->width;
  frame->height = c->height;
  if (av_frame_get_buffer(frame, 0) < 0) goto done;
  packets = 0;
  for (int i = 0; i <= 8; ++i) {
    if (i < 8) {
      if (av_frame_make_writable(frame) < 0) { packets = -2; break; }
      for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? 32 : 64); ++y)
          memset(frame->data[p] + y * frame->linesize[p], (p ? 128 : 16 + 24 * i + y), p ? 32 : 64);
      frame->pts = i;
    }
    if (avcodec_send_frame(c, i < 8 ? frame : NULL) < 0) { packets = -2; break; }
    while (avcodec_receive_packet(c, packet) >= 0) {
      ++packets;
      av_packet_unref(packet);
    }
  }
done:
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  return packets;
}

int main(void) {
  av_log_set_level(AV_LOG_ERROR);
  check(strcmp(avutil_license(), "LGPL version 2.1 or later") == 0 &&
            strcmp(avcodec_license(), avutil_license()) == 0 &&
            strcmp(avformat_license(), avutil_license()) == 0,
        "FFmpeg's licence", avcodec_license());
  static const char* const kinds[][2] = {{"mp4", "libopenh264"}, {"webm", "libvpx-vp9"}};
  for (int k = 0; k < 2; ++k) {
    check(av_guess_format(kinds[k][0], NULL, NULL) != NULL, "muxer", kinds[k][0]);
    char detail[64];
    const int packets = encode(kinds[k][1]);
    snprintf(detail, sizeof detail, "%s, %d packets of 8 frames", kinds[k][1], packets);
    check(packets > 0, "encoder", detail);
  }
  return failures ? 1 : 0;
}
