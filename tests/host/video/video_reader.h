// Reads a video file back as a player does: every frame decoded, the ones asked for
// turned into 8-bit RGB with the colour matrix and range the stream is tagged with.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

// Opens a video, picks its best video stream and feeds that stream's packets to the decoder, then
// drains it. Each frame that comes out is counted, and its number, from 0 in output order, decides
// whether its pixels are also kept in `rgb`. A failure ends up as text in `error`, with the fields
// filled so far still returned, so callers check `error` first.
struct DecodedVideo {
  std::string error;   // empty when the file was read to its end
  std::string codec, pix_fmt;
  int width = 0, height = 0;
  AVRational frame_rate{0, 1};
  int frames = 0;
  std::map<int, std::vector<uint8_t>> rgb;   // frame number -> width * height * 3
};

inline DecodedVideo ReadVideo(const std::string& path, const std::set<int>& wanted) {
  DecodedVideo out;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
    out.error = "cannot open " + path;
    return out;
  }
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  int stream = -1;
  auto take = [&](AVFrame* f) {
    if (wanted.count(out.frames)) {
      // Source and target sizes are equal, so only the pixel format changes. The context is reused
      // while size and format stay the same.
      sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                 AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
      const int* coeffs = sws_getCoefficients(f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
      // The target range 1 is full 0 to 255; brightness 0 with contrast and saturation 1 << 16,
      // which is 1.0 in 16.16 fixed point, leaves the colours unadjusted.
      sws_setColorspaceDetails(sws, coeffs, f->color_range == AVCOL_RANGE_JPEG, coeffs, 1, 0, 1 << 16, 1 << 16);
      std::vector<uint8_t>& rgb = out.rgb[out.frames];
      rgb.resize(size_t(f->width) * size_t(f->height) * 3);
      uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
      // Rows are packed without padding: 960 pixels take 2880 bytes.
      int dst_stride[4] = {f->width * 3, 0, 0, 0};
      sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dst_stride);
    }
    ++out.frames;
  };
  // Runs once; a break on failure skips to the shared cleanup below.
  do {
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
      out.error = "no stream info";
      break;
    }
    stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) {
      out.error = "no video stream";
      break;
    }
    AVStream* st = fmt->streams[stream];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, st->codecpar);
    if (codec == nullptr || avcodec_open2(dec, codec, nullptr) < 0) {
      out.error = "no decoder";
      break;
    }
    out.codec = codec->name;
    out.width = dec->width;
    out.height = dec->height;
    const char* pf = av_get_pix_fmt_name(dec->pix_fmt);
    out.pix_fmt = pf ? pf : "";
    out.frame_rate = st->avg_frame_rate;
    bool draining = false;
    for (;;) {
      if (!draining) {
        const int r = av_read_frame(fmt, pkt);
        if (r < 0) {
          draining = true;
          // A null packet starts the drain, which brings out frames the decoder still holds;
          // without it the last ones would go uncounted.
          avcodec_send_packet(dec, nullptr);
        } else {
          if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) < 0) out.error = "bad packet";
          av_packet_unref(pkt);
        }
      }
      int r;
      while ((r = avcodec_receive_frame(dec, frame)) == 0) {
        take(frame);
        av_frame_unref(frame);
      }
      if (r == AVERROR_EOF) break;
      // EAGAIN only means the decoder wants another packet.
      if (r != AVERROR(EAGAIN)) {
        out.error = "decoding failed";
        break;
      }
    }
  } while (false);
  // These accept pointers still null after an early break.
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  return out;
}
