/*
 * Turns palette pictures into a video file with libavcodec and libavformat. Start opens a
 * temporary file, but the encoder waits for a picture that settles the frame size; text screens
 * that come earlier are held and replayed. From then on pictures are converted to YUV and sent to
 * the encoder, and finished packets are drained to the muxer after each frame. The first error is
 * remembered and stops further encoding, and Finish reports it. Finish otherwise flushes, closes
 * and renames the file, so the final name appears only after success.
 */
#include "host/video_out.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

// A fixed thread count keeps the file the same on every machine.
constexpr int kThreads = 4;

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// The names are tried in list order, so the first one this libavcodec has wins.
const AVCodec* FindEncoder(const VideoFormat& format) {
  for (const char* name : format.encoders) {
    if (const AVCodec* c = avcodec_find_encoder_by_name(name)) return c;
  }
  return nullptr;
}

// A device or other special file under that name is left alone.
void RemoveIfRegular(const std::string& path) {
  struct stat st;
  if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
}

uint8_t Clamp8(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// BT.709, limited range, as the stream is tagged.
void PaletteToYuv(const std::array<uint8_t, 768>& rgb, uint8_t y[256], uint8_t u[256], uint8_t v[256]) {
  // Components are taken as 0 to 255. White gives 235, 128, 128 and black 16, 128, 128; pure red
  // has luma 54.2 and becomes 63, 102, 240.
  for (int i = 0; i < 256; ++i) {
    const double r = rgb[size_t(i) * 3], g = rgb[size_t(i) * 3 + 1], b = rgb[size_t(i) * 3 + 2];
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    y[i] = Clamp8(16 + luma * 219 / 255);
    u[i] = Clamp8(128 + (b - luma) / 1.8556 * 224 / 255);
    v[i] = Clamp8(128 + (r - luma) / 1.5748 * 224 / 255);
  }
}

// Owns the FFmpeg objects of one recording, except the encoder description, which belongs to
// libavcodec. The free functions accept null, so a half-built set can be destroyed. The output
// must be closed before its context is freed, as that call does not close it.
struct Av {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  const AVCodec* encoder = nullptr;

  ~Av() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
};

class Recorder final : public VideoRecorder {
 public:
  // A recording dropped without Finish leaves no temporary file behind.
  ~Recorder() override {
    if (started_) Discard();
  }
  bool Start(const std::string& path, const VideoFormat& format, int scale, int rate_num, int rate_den,
             std::string& error) override;
  void AddFrame(const Picture& picture, bool graphics) override;
  bool Finish(std::string& error) override;
  bool Failed() const override { return failed_; }
  uint64_t BytesWritten() const override;

 private:
  // A run of equal pictures is stored once with its length, so a long still screen costs the
  // memory of one.
  struct Held {
    Picture picture;
    uint64_t repeats = 0;
  };

  bool OpenEncoder(int source_width);
  void Encode(const Picture& picture, uint64_t repeats);
  bool Drain(bool flushing);
  void Convert(const Picture& picture);
  void Fail(const std::string& what, int av_error);
  void Discard();

  std::unique_ptr<Av> av_;
  // Points to the caller's object, which must outlive the recording.
  const VideoFormat* format_ = nullptr;
  std::string path_, temp_path_;
  int scale_ = 0, rate_num_ = 0, rate_den_ = 0;
  VideoCanvas canvas_;
  // started_ means the temporary file is open, opened_ that the encoder is ready and the header
  // written. failed_ stays set until the next Start.
  bool started_ = false, opened_ = false, failed_ = false;
  std::string error_;
  std::vector<Held> held_;
  uint64_t frames_ = 0;   // frames given to the encoder
  // The picture in the encoder's frame, to convert a repeated picture only once.
  Picture last_;
  bool last_valid_ = false;
  // For each output column or row, the source column or row it shows.
  std::vector<int> xmap_, ymap_;
  int map_width_ = 0, map_height_ = 0;
};

}  // namespace

// C linkage keeps the name unmangled, so that dlsym can find it by this string.
extern "C" __attribute__((visibility("default"))) VideoRecorder* MvxNewVideoRecorder() { return new Recorder(); }

extern "C" __attribute__((visibility("default"))) bool MvxHasVideoEncoder(const VideoFormat* format) {
  return format != nullptr && FindEncoder(*format) != nullptr;
}

// Missing encoders and muxers are found before a file is created. Until started_ is set, an error
// goes straight to the caller and av_ is released; later ones go through Fail and come out of
// Finish.
bool Recorder::Start(const std::string& path, const VideoFormat& format, int scale, int rate_num,
                          int rate_den, std::string& error) {
  if (started_) {
    error = "cannot record '" + path + "': already recording '" + path_ + "'";
    return false;
  }
  if (FindEncoder(format) == nullptr) {
    std::string list;
    for (const char* name : format.encoders) list += (list.empty() ? "" : ", ") + std::string(name);
    error = "cannot record '" + path + "': this libavcodec has no " + format.codec_name + " encoder (" + list + ")";
    return false;
  }
  av_log_set_level(AV_LOG_ERROR);
  format_ = &format;
  path_ = path;
  temp_path_ = path + ".part";
  scale_ = scale;
  rate_num_ = rate_num;
  rate_den_ = rate_den;
  av_ = std::make_unique<Av>();
  av_->encoder = FindEncoder(format);
  // "file:" so that a colon in the name is not taken for a protocol.
  const std::string url = "file:" + temp_path_;
  int err = avformat_alloc_output_context2(&av_->format, nullptr, format.muxer, url.c_str());
  if (err < 0 || av_->format == nullptr) {
    error = "cannot record '" + path + "': no " + format.muxer + " muxer in this libavformat";
    av_.reset();
    return false;
  }
  // No random ids or version strings: the same run gives the same file.
  av_->format->flags |= AVFMT_FLAG_BITEXACT;
  err = avio_open(&av_->format->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (err < 0) {
    error = "cannot create '" + temp_path_ + "': " + AvError(err);
    av_.reset();
    return false;
  }
  started_ = true;
  failed_ = opened_ = false;
  error_.clear();
  frames_ = 0;
  held_.clear();
  last_valid_ = false;
  return true;
}

// Fixes the canvas for the whole recording; later pictures of other sizes are scaled to it. The
// order matters: codec settings before the encoder opens, stream parameters after it, the header
// last.
bool Recorder::OpenEncoder(int source_width) {
  canvas_ = VideoCanvasFor(source_width, scale_);
  Av& av = *av_;
  av.stream = avformat_new_stream(av.format, nullptr);
  av.codec = avcodec_alloc_context3(av.encoder);
  av.frame = av_frame_alloc();
  av.packet = av_packet_alloc();
  if (av.stream == nullptr || av.codec == nullptr || av.frame == nullptr || av.packet == nullptr) {
    Fail("out of memory", 0);
    return false;
  }
  AVCodecContext* c = av.codec;
  c->width = canvas_.width;
  c->height = canvas_.height;
  c->pix_fmt = AV_PIX_FMT_YUV444P;  // no chroma subsampling: a red pixel stays red to its edge
  // One tick is one frame: at 70/1 frames per second the time base is 1/70 s, and a timestamp is
  // simply the frame's number.
  c->time_base = AVRational{rate_den_, rate_num_};
  c->framerate = AVRational{rate_num_, rate_den_};
  c->sample_aspect_ratio = AVRational{1, 1};
  c->color_range = AVCOL_RANGE_MPEG;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->thread_count = kThreads;
  // Some containers keep the codec's headers once in the file instead of in the stream. The
  // encoder has to know that before it is opened.
  if (av.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  // Chosen by measurement on blood, the hardest picture (figures in the README):
  // sharp pixel edges at about the speed of the run itself.
  if (std::strcmp(av.encoder->name, "libx264") == 0) {
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "crf", "14", 0);
  } else if (std::strcmp(av.encoder->name, "libvpx-vp9") == 0) {
    c->bit_rate = 0;  // constant quality
    av_dict_set(&options, "crf", "30", 0);
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "row-mt", "1", 0);
  }
  int err = avcodec_open2(c, av.encoder, &options);
  av_dict_free(&options);
  if (err < 0) {
    Fail(std::string("cannot start the ") + av.encoder->name + " encoder", err);
    return false;
  }
  // Copied after opening, because the encoder fills in its global headers at that point.
  err = avcodec_parameters_from_context(av.stream->codecpar, c);
  if (err < 0) {
    Fail("cannot set up the stream", err);
    return false;
  }
  // Only a request: writing the header may change the stream's time base, which is why Drain
  // rescales.
  av.stream->time_base = c->time_base;
  av.stream->avg_frame_rate = c->framerate;
  av.stream->r_frame_rate = c->framerate;
  AVDictionary* mux = nullptr;
  // The index first, so that a browser can start playing before the whole file is in.
  if (std::strcmp(format_->muxer, "mp4") == 0) av_dict_set(&mux, "movflags", "+faststart", 0);
  err = avformat_write_header(av.format, &mux);
  av_dict_free(&mux);
  if (err < 0) {
    Fail("cannot write the header", err);
    return false;
  }
  // av_frame_get_buffer works out the plane sizes from the format, width and height, so these come
  // first.
  av.frame->format = c->pix_fmt;
  av.frame->width = c->width;
  av.frame->height = c->height;
  av.frame->color_range = c->color_range;
  av.frame->colorspace = c->colorspace;
  av.frame->color_primaries = c->color_primaries;
  av.frame->color_trc = c->color_trc;
  err = av_frame_get_buffer(av.frame, 0);
  if (err < 0) {
    Fail("out of memory", err);
    return false;
  }
  opened_ = true;
  return true;
}

// Each call stands for one frame of time, even if the picture is unchanged. After a failure calls
// are ignored.
void Recorder::AddFrame(const Picture& picture, bool graphics) {
  if (!started_ || failed_ || picture.width < 1 || picture.height < 1) return;
  if (!opened_) {
    // Text screens before the first graphics mode: keep each change with its repeats.
    constexpr size_t kMaxHeld = 64;
    if (!graphics && held_.size() < kMaxHeld) {
      if (!held_.empty() && held_.back().picture.pixels == picture.pixels && held_.back().picture.rgb == picture.rgb &&
          held_.back().picture.width == picture.width) {
        ++held_.back().repeats;
      } else {
        held_.push_back(Held{picture, 1});
      }
      return;
    }
    // A text picture gets here only when the list is full, so front() exists. Otherwise the
    // graphics picture sets the width, and the held text screens are scaled to suit it.
    if (!OpenEncoder(graphics ? picture.width : held_.front().picture.width)) return;
    // The held screens came earlier and must be encoded before the current picture.
    for (const Held& h : held_) Encode(h.picture, h.repeats);
    held_.clear();
  }
  Encode(picture, 1);
}

// Scales through two index maps, rebuilt only when a size changes, and colours through three
// 256-entry tables, so that a pixel costs only lookups.
void Recorder::Convert(const Picture& p) {
  AVFrame* f = av_->frame;
  const int w = canvas_.width, h = canvas_.height;
  if (map_width_ != p.width || int(xmap_.size()) != w) {
    xmap_.resize(size_t(w));
    // Nearest neighbour from the output pixel's centre.
    for (int x = 0; x < w; ++x) xmap_[size_t(x)] = int((int64_t(2 * x + 1) * p.width) / (2 * int64_t(w)));
    map_width_ = p.width;
  }
  if (map_height_ != p.height || int(ymap_.size()) != h) {
    ymap_.resize(size_t(h));
    for (int y = 0; y < h; ++y) ymap_[size_t(y)] = int((int64_t(2 * y + 1) * p.height) / (2 * int64_t(h)));
    map_height_ = p.height;
  }
  uint8_t ty[256], tu[256], tv[256];
  PaletteToYuv(p.rgb, ty, tu, tv);
  uint8_t* planes[3] = {f->data[0], f->data[1], f->data[2]};
  const uint8_t* tables[3] = {ty, tu, tv};
  for (int y = 0; y < h; ++y) {
    const int sy = ymap_[size_t(y)];
    for (int k = 0; k < 3; ++k) {
      uint8_t* row = planes[k] + size_t(y) * size_t(f->linesize[k]);
      // When an output row shows the same source row as the one above, the finished row is copied.
      if (y > 0 && ymap_[size_t(y) - 1] == sy) {
        std::memcpy(row, row - f->linesize[k], size_t(w));
        continue;
      }
      const uint8_t* src = p.pixels.data() + size_t(sy) * size_t(p.width);
      const uint8_t* table = tables[k];
      for (int x = 0; x < w; ++x) row[x] = table[src[xmap_[size_t(x)]]];
    }
  }
}

void Recorder::Encode(const Picture& picture, uint64_t repeats) {
  if (failed_ || repeats == 0) return;
  Av& av = *av_;
  // The frame still holds the last converted picture; an equal one needs only a new timestamp.
  const bool same = last_valid_ && last_.width == picture.width && last_.height == picture.height &&
                    last_.rgb == picture.rgb && last_.pixels == picture.pixels;
  if (!same) {
    // The encoder may still hold the frame's buffer: get one of our own first.
    const int err = av_frame_make_writable(av.frame);
    if (err < 0) return Fail("out of memory", err);
    Convert(picture);
    last_ = picture;
    last_valid_ = true;
  }
  for (uint64_t i = 0; i < repeats && !failed_; ++i) {
    av.frame->pts = int64_t(frames_);
    const int err = avcodec_send_frame(av.codec, av.frame);
    if (err < 0) return Fail("cannot encode a frame", err);
    ++frames_;
    // Taking out the ready packets after each frame makes room for the next one, so the encoder
    // does not refuse it.
    if (!Drain(false)) return;
  }
}

// Writes out the packets that are ready. "Try again" just means that the encoder wants more input;
// end of stream is expected only while flushing and is an error at other times.
bool Recorder::Drain(bool flushing) {
  Av& av = *av_;
  for (;;) {
    int err = avcodec_receive_packet(av.codec, av.packet);
    if (err == AVERROR(EAGAIN) || (flushing && err == AVERROR_EOF)) return true;
    if (err < 0) {
      Fail("cannot encode a frame", err);
      return false;
    }
    // From encoder ticks to the stream's: with a millisecond time base, frame 35 at 70 frames per
    // second becomes 500.
    av_packet_rescale_ts(av.packet, av.codec->time_base, av.stream->time_base);
    av.packet->stream_index = av.stream->index;
    err = av_interleaved_write_frame(av.format, av.packet);  // takes the packet's data
    // Output is buffered, so a failed write may show up in pb->error although this call succeeded.
    if (err < 0 || av.format->pb->error < 0) {
      Fail("", err < 0 ? err : av.format->pb->error);
      return false;
    }
  }
}

// Keeps the first error, as later ones are likely to follow from it. An empty `what` marks a write
// error and selects the other message. Nothing is closed here; Finish or the destructor does that.
void Recorder::Fail(const std::string& what, int av_error) {
  if (failed_) return;
  failed_ = true;
  std::string why = av_error != 0 ? AvError(av_error) : "";
  if (what.empty()) {
    error_ = "cannot write '" + path_ + "': " + why;
  } else {
    error_ = "cannot record '" + path_ + "': " + what + (why.empty() ? "" : ": " + why);
  }
}

// The position in the output, including bytes still in the buffer but not frames the encoder is
// holding back. It is 0 when no file is open.
uint64_t Recorder::BytesWritten() const {
  if (!av_ || av_->format == nullptr || av_->format->pb == nullptr) return 0;
  const int64_t at = avio_tell(av_->format->pb);
  return at > 0 ? uint64_t(at) : 0;
}

bool Recorder::Finish(std::string& error) {
  if (!started_) {
    error = "no video recording is open";
    return false;
  }
  // No graphics picture came, so the encoder is opened now for the held text screens.
  if (!opened_ && !failed_) {
    if (held_.empty()) {
      // Nothing was shown: one black frame keeps the file a valid video.
      Picture black;
      black.width = 320;
      black.height = 200;
      black.pixels.assign(320 * 200, 0);
      held_.push_back(Held{std::move(black), 1});
    }
    if (OpenEncoder(held_.front().picture.width)) {
      for (const Held& h : held_) Encode(h.picture, h.repeats);
    }
    held_.clear();
  }
  Av& av = *av_;
  if (!failed_ && av.codec != nullptr) {
    // A null frame tells the encoder that no more will come; Drain then collects the delayed
    // packets up to the end of stream.
    const int err = avcodec_send_frame(av.codec, nullptr);
    if (err < 0) Fail("cannot finish the encoding", err);
    else Drain(true);
  }
  if (!failed_) {
    const int err = av_write_trailer(av.format);
    if (err < 0 || av.format->pb->error < 0) Fail("", err < 0 ? err : av.format->pb->error);
  }
  if (!failed_) {
    // Closing writes the rest of the buffer, so a full disk may be noticed only here. The pointer
    // is cleared too, which keeps ~Av from closing it twice.
    const int err = avio_closep(&av.format->pb);
    if (err < 0) Fail("", err);
  }
  // Last of all, once the file is complete and closed. The reason is in errno and is not an FFmpeg
  // code, so Fail is not used.
  if (!failed_ && std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    error_ = "cannot rename '" + temp_path_ + "' to '" + path_ + "': " + std::strerror(errno);
    failed_ = true;
  }
  if (failed_) {
    error = error_;
    Discard();
    return false;
  }
  av_.reset();
  started_ = false;
  return true;
}

// The file is closed before it is removed, and clearing started_ lets Start be called again.
void Recorder::Discard() {
  av_.reset();  // closes the temporary file
  RemoveIfRegular(temp_path_);
  started_ = false;
  opened_ = false;
}
