// FFmpeg's libraries, opened when the first video clip is begun.
//
// The binary is not linked with -lavformat: every FFmpeg function video.cpp
// calls is defined here with FFmpeg's exact signature (its headers' own
// declarations make the compiler check it) and forwards to the function of
// the same name in libavformat.so.59 or in the libavcodec.so.59 and
// libavutil.so.57 it depends on, which it loads. The sonames are FFmpeg
// 5.1's: the writer reads and sets fields of its structures, which change
// with the major versions.
//
// A new FFmpeg call in video.cpp is one row of PS_VIDEO_FUNCTIONS: without
// it the link stops at "undefined reference to av...".
#include "formats/video_loader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "os/library.h"

// (return type, name, parameters, arguments), one row per function.
#define PS_VIDEO_FUNCTIONS(X)                                                                     \
  X(int, avformat_alloc_output_context2,                                                          \
    (AVFormatContext * *ctx, const AVOutputFormat* oformat, const char* format_name,              \
     const char* filename),                                                                       \
    (ctx, oformat, format_name, filename))                                                        \
  X(AVStream*, avformat_new_stream, (AVFormatContext * s, const AVCodec* c), (s, c))              \
  X(int, avformat_write_header, (AVFormatContext * s, AVDictionary * *options), (s, options))     \
  X(int, av_write_frame, (AVFormatContext * s, AVPacket * pkt), (s, pkt))                         \
  X(int, av_write_trailer, (AVFormatContext * s), (s))                                            \
  X(void, avformat_free_context, (AVFormatContext * s), (s))                                      \
  X(AVIOContext*, avio_alloc_context,                                                             \
    (unsigned char* buffer, int buffer_size, int write_flag, void* opaque,                        \
     int (*read_packet)(void*, uint8_t*, int), int (*write_packet)(void*, uint8_t*, int),         \
     int64_t (*seek)(void*, int64_t, int)),                                                       \
    (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))                   \
  X(void, avio_context_free, (AVIOContext * *s), (s))                                             \
  X(void, avio_flush, (AVIOContext * s), (s))                                                     \
  X(const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))                     \
  X(AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))                     \
  X(int, avcodec_open2, (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),   \
    (avctx, codec, options))                                                                      \
  X(void, avcodec_free_context, (AVCodecContext * *avctx), (avctx))                               \
  X(int, avcodec_send_frame, (AVCodecContext * avctx, const AVFrame* frame), (avctx, frame))      \
  X(int, avcodec_receive_packet, (AVCodecContext * avctx, AVPacket * avpkt), (avctx, avpkt))      \
  X(int, avcodec_parameters_from_context, (AVCodecParameters * par, const AVCodecContext* codec), \
    (par, codec))                                                                                 \
  X(AVPacket*, av_packet_alloc, (void), ())                                                       \
  X(void, av_packet_free, (AVPacket * *pkt), (pkt))                                               \
  X(void, av_packet_move_ref, (AVPacket * dst, AVPacket * src), (dst, src))                       \
  X(void, av_packet_rescale_ts, (AVPacket * pkt, AVRational tb_src, AVRational tb_dst),           \
    (pkt, tb_src, tb_dst))                                                                        \
  X(AVFrame*, av_frame_alloc, (void), ())                                                         \
  X(void, av_frame_free, (AVFrame * *frame), (frame))                                             \
  X(int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))                       \
  X(int, av_frame_make_writable, (AVFrame * frame), (frame))                                      \
  X(int, av_dict_set, (AVDictionary * *pm, const char* key, const char* value, int flags),        \
    (pm, key, value, flags))                                                                      \
  X(void, av_dict_free, (AVDictionary * *m), (m))                                                 \
  X(AVDictionaryEntry*, av_dict_get,                                                              \
    (const AVDictionary* m, const char* key, const AVDictionaryEntry* prev, int flags),           \
    (m, key, prev, flags))                                                                        \
  X(void*, av_malloc, (size_t size), (size))                                                      \
  X(void, av_freep, (void* ptr), (ptr))                                                           \
  X(int, av_opt_set, (void* obj, const char* name, const char* val, int search_flags),            \
    (obj, name, val, search_flags))                                                               \
  X(void, av_log_set_level, (int level), (level))

namespace formats {
namespace {

constexpr char kLibrary[] = "libavformat.so.59";

enum Function : int { PS_VIDEO_FUNCTIONS(PS_LIBRARY_INDEX) kFunctionCount };

constexpr const char* kNames[kFunctionCount] = {PS_VIDEO_FUNCTIONS(PS_LIBRARY_NAME)};

const os::RuntimeLibrary& Loaded() {
  static const os::RuntimeLibrary library = os::OpenRuntimeLibrary(
      kLibrary, "FFmpeg's libraries", kNames,
      "install libavformat59 (with libavcodec59), or write a .gif or .webp",
      "install FFmpeg 5.1's libavformat59 and libavcodec59");
  return library;
}

void* VideoFunction(int index) { return Loaded().Function(index); }

}  // namespace

bool LoadVideoLibraries(std::string* error) { return Loaded().Usable(error); }

}  // namespace formats

extern "C" {
#define PS_LIBRARY_CALL
#define PS_LIBRARY_FUNCTION(index) formats::VideoFunction(formats::index)
PS_VIDEO_FUNCTIONS(PS_LIBRARY_FORWARD)
}
