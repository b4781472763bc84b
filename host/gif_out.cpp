/*
 * Turns a stream of timed frames into GIF images, writing each one only when its duration is
 * known. AddFrame scales into incoming_ and moves frames through last_ and prev_ by swapping; Emit
 * writes the frame that leaves, as the rectangle that differs from shown_ where the colours allow
 * it. The first Emit also writes the header. Calls run Open, AddFrame, Close. The first write
 * error sets failed_, after which frames are ignored until Close reports it and removes the file.
 */
#include "host/gif_out.h"

#include <gif_lib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr int kMaxSide = 4096;
constexpr uint64_t kMinDelay = 2;       // browsers treat shorter delays as 10 cs
constexpr uint64_t kMaxDelay = 0xFFFF;  // the delay field is 16 bits

// Leaves devices and pipes such as /dev/null in place when a recording fails.
void RemoveIfRegular(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
}

bool SameFrame(const std::vector<uint8_t>& a, const std::array<uint8_t, 768>& a_rgb,
               const std::vector<uint8_t>& b, const std::array<uint8_t, 768>& b_rgb) {
  return a_rgb == b_rgb && a == b;
}

// Splits a long delay into pieces that fit the field, none below the minimum.
uint64_t TakeDelay(uint64_t& remaining) {
  uint64_t piece = remaining;
  // 65536 would leave 1 after a full piece, so 65533 is taken and 3 remain; 100000 gives 65535 and
  // then 34465.
  if (remaining > kMaxDelay) piece = remaining - kMaxDelay >= kMinDelay ? kMaxDelay : kMaxDelay - kMinDelay;
  remaining -= piece;
  return piece;
}

int WriteToFile(GifFileType* gif, const GifByteType* bytes, int count) {
  return int(std::fwrite(bytes, 1, size_t(count), static_cast<FILE*>(gif->UserData)));
}

}  // namespace

GifRecorder::~GifRecorder() {
  if (gif_ != nullptr) {
    std::string ignored;
    Close(latest_, ignored);
  }
}

bool GifRecorder::Open(const std::string& path, int w, int h, std::string& err) {
  if (gif_ != nullptr) {
    err = "cannot record '" + path + "': already recording '" + path_ + "'";
    return false;
  }
  // Tested before fopen, whose "wb" mode would empty an existing file.
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
    err = "cannot record '" + path + "': canvas " + std::to_string(w) + "x" + std::to_string(h) +
          " is not from 1x1 to " + std::to_string(kMaxSide) + "x" + std::to_string(kMaxSide);
    return false;
  }
  // Our own FILE, so the file gets the usual permissions and write errors keep their errno.
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    err = "cannot create '" + path + "': " + std::strerror(errno);
    return false;
  }
  int code = 0;
  GifFileType* gif = EGifOpen(file, WriteToFile, &code);
  if (gif == nullptr) {
    std::fclose(file);
    RemoveIfRegular(path);
    const char* why = GifErrorString(code);
    err = "cannot create '" + path + "': " + (why ? why : "unknown error");
    return false;
  }
  // Selects GIF89a, which the delay and loop extensions need.
  EGifSetGifVersion(gif, true);
  gif_ = gif;
  file_ = file;
  // The rest starts afresh, also for a reused recorder.
  failed_ = false;
  error_.clear();
  header_written_ = false;
  held_ = 0;
  shown_valid_ = false;
  latest_ = 0;
  // Forces a new column map: it also depends on the canvas width, which may differ from the last
  // recording's.
  xmap_width_ = 0;
  path_ = path;
  width_ = w;
  height_ = h;
  const size_t n = size_t(w) * size_t(h);
  prev_.pixels.assign(n, 0);
  last_.pixels.assign(n, 0);
  incoming_.pixels.assign(n, 0);
  shown_.pixels.assign(n, 0);
  return true;
}

// Counts what was handed to the file, buffered bytes included, but not frames still held in prev_
// and last_. An output without a position, such as a pipe, gives 0.
uint64_t GifRecorder::BytesWritten() const {
  if (file_ == nullptr) return 0;
  const long at = std::ftell(file_);
  return at > 0 ? uint64_t(at) : 0;
}

void GifRecorder::ScaleToCanvas(const uint8_t* pixels, int w, int h, std::vector<uint8_t>& out) {
  if (w == width_ && h == height_) {
    std::memcpy(out.data(), pixels, out.size());
    return;
  }
  if (xmap_width_ != w) {
    xmap_.resize(size_t(width_));
    // Rounds down: from 320 to a 640 canvas, column 5 reads source column 2. The last column stays
    // below w, and 64 bits keep the product from overflowing.
    for (int x = 0; x < width_; ++x) xmap_[size_t(x)] = uint32_t(uint64_t(x) * uint64_t(w) / uint64_t(width_));
    xmap_width_ = w;
  }
  for (int y = 0; y < height_; ++y) {
    const uint8_t* src = pixels + size_t(uint64_t(y) * uint64_t(h) / uint64_t(height_)) * size_t(w);
    uint8_t* dst = out.data() + size_t(y) * size_t(width_);
    for (int x = 0; x < width_; ++x) dst[x] = src[xmap_[size_t(x)]];
  }
}

void GifRecorder::AddFrame(const uint8_t* pixels, int w, int h, const uint8_t rgb8[768],
                           uint64_t at_centiseconds) {
  if (gif_ == nullptr || failed_ || pixels == nullptr || rgb8 == nullptr || w < 1 || h < 1) return;
  ScaleToCanvas(pixels, w, h, incoming_.pixels);
  std::memcpy(incoming_.rgb.data(), rgb8, 768);
  uint64_t at = at_centiseconds;
  // Comes before the duplicate test, so that a repeated frame still extends a recording finished
  // by the destructor.
  latest_ = std::max(latest_, at);
  if (held_ == 0) {
    std::swap(last_, incoming_);
    last_.start = at;
    held_ = 1;
    return;
  }
  // Keeps the unsigned subtraction below from wrapping when time runs back.
  at = std::max(at, last_.start);
  if (SameFrame(incoming_.pixels, incoming_.rgb, last_.pixels, last_.rgb)) return;
  if (at - last_.start < kMinDelay) {
    // Too soon to be seen on its own: it takes the last frame's place and time.
    std::swap(last_.pixels, incoming_.pixels);
    last_.rgb = incoming_.rgb;
    // With A at 90, B at 100 and A again at 101, B is gone and last_ equals prev_. The swap keeps
    // the older frame with its start of 90, and the other buffer is free again.
    if (held_ == 2 && SameFrame(last_.pixels, last_.rgb, prev_.pixels, prev_.rgb)) {
      std::swap(prev_, last_);
      held_ = 1;
    }
    return;
  }
  // prev_ is final now: last_ has stood for at least 2 cs, so it can no longer be replaced and
  // turn back into prev_.
  if (held_ == 2) Emit(prev_, last_.start - prev_.start);
  std::swap(prev_, last_);
  // The oldest buffer ends up in incoming_ for reuse, without copying. incoming_ carries no valid
  // start, hence the next line.
  std::swap(last_, incoming_);
  last_.start = at;
  held_ = 2;
}

bool GifRecorder::Close(uint64_t end_centiseconds, std::string& err) {
  if (gif_ == nullptr) {
    err = "no GIF recording is open";
    return false;
  }
  if (held_ == 0) {
    // Nothing was shown: one black frame keeps the file a valid picture.
    last_.rgb.fill(0);
    std::fill(last_.pixels.begin(), last_.pixels.end(), uint8_t(0));
    last_.start = end_centiseconds;
    held_ = 1;
  }
  if (held_ == 2) Emit(prev_, last_.start - prev_.start);
  uint64_t tail = end_centiseconds > last_.start ? end_centiseconds - last_.start : 0;
  Emit(last_, std::max(tail, kMinDelay));
  held_ = 0;
  int code = 0;
  int result = EGifCloseFile(gif_, &code);  // writes the trailer and frees gif_, not the FILE
  gif_ = nullptr;
  if (!failed_ && result != GIF_OK) {
    failed_ = true;
    const char* why = GifErrorString(code);
    error_ = "cannot write '" + path_ + "': " + (why ? why : "unknown error");
  }
  bool write_error = std::ferror(file_) != 0;
  int write_errno = errno;
  // fclose writes out the last buffered bytes, so a full disk may show only here; ferror has to be
  // asked before the stream is gone.
  if (std::fclose(file_) != 0) {
    write_error = true;
    write_errno = errno;
  }
  file_ = nullptr;
  if (!failed_ && write_error) {
    failed_ = true;
    error_ = "cannot write '" + path_ + "': " + std::strerror(write_errno);
  }
  if (failed_) {
    RemoveIfRegular(path_);
    err = error_;
    return false;
  }
  return true;
}

// Called right after the failing giflib call, while errno still belongs to it; only the first
// failure sets the message.
void GifRecorder::Fail() {
  if (failed_) return;
  failed_ = true;
  const char* why = gif_ != nullptr ? GifErrorString(gif_->Error) : nullptr;
  if (file_ != nullptr && std::ferror(file_)) why = std::strerror(errno);  // e.g. disk full
  error_ = "cannot write '" + path_ + "': " + (why ? why : "write error");
}

void GifRecorder::WriteHeader(const std::array<uint8_t, 768>& global) {
  header_written_ = true;
  global_ = global;
  GifColorType colors[256];
  for (int i = 0; i < 256; ++i) colors[i] = {global[size_t(i) * 3], global[size_t(i) * 3 + 1], global[size_t(i) * 3 + 2]};
  ColorMapObject map{256, 8, false, colors};  // giflib copies it
  if (EGifPutScreenDesc(gif_, width_, height_, 8, 0, &map) != GIF_OK) return Fail();
  // NETSCAPE2.0 application block: loop count 0 = forever.
  static const GifByteType kApp[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoop[3] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
      EGifPutExtensionBlock(gif_, 11, kApp) != GIF_OK ||
      EGifPutExtensionBlock(gif_, 3, kLoop) != GIF_OK || EGifPutExtensionTrailer(gif_) != GIF_OK)
    return Fail();
}

void GifRecorder::WriteImage(const uint8_t* canvas_pixels, const std::array<uint8_t, 768>& rgb,
                             int left, int top, int w, int h, uint64_t delay) {
  // DISPOSE_DO_NOT leaves the picture standing, which the partial rectangles of later frames build
  // on. delay fits the field because it comes from TakeDelay.
  GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, int(delay), NO_TRANSPARENT_COLOR};
  GifByteType ext[4];
  size_t len = EGifGCBToExtension(&gcb, ext);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(len), ext) != GIF_OK) return Fail();
  GifColorType colors[256];
  ColorMapObject local{256, 8, false, colors};
  ColorMapObject* map = nullptr;
  // Compared with the global table, not the previous image's: an image without a local table falls
  // back to the global one.
  if (rgb != global_) {
    for (int i = 0; i < 256; ++i) colors[i] = {rgb[size_t(i) * 3], rgb[size_t(i) * 3 + 1], rgb[size_t(i) * 3 + 2]};
    map = &local;
  } else if (gif_->Image.ColorMap != nullptr) {
    // giflib drops the previous image's local table without freeing it when the next
    // image has none; free it here.
    GifFreeMapObject(gif_->Image.ColorMap);
    gif_->Image.ColorMap = nullptr;
  }
  if (EGifPutImageDesc(gif_, left, top, w, h, false, map) != GIF_OK) return Fail();
  for (int y = top; y < top + h; ++y) {
    // giflib masks the line in place; with 8 bits per pixel that changes nothing.
    auto* row = const_cast<GifPixelType*>(canvas_pixels + size_t(y) * size_t(width_) + size_t(left));
    if (EGifPutLine(gif_, row, w) != GIF_OK) return Fail();
  }
}

// One pixel over itself, to carry a delay longer than the field holds.
void GifRecorder::WriteFiller(uint64_t delay) {
  GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, int(delay), NO_TRANSPARENT_COLOR};
  GifByteType ext[4];
  size_t len = EGifGCBToExtension(&gcb, ext);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(len), ext) != GIF_OK) return Fail();
  // The top-left pixel's colour as shown now, so drawing it again changes nothing on screen.
  size_t c = size_t(shown_.pixels[0]) * 3;
  GifColorType colors[2] = {{shown_.rgb[c], shown_.rgb[c + 1], shown_.rgb[c + 2]}, {0, 0, 0}};
  ColorMapObject map{2, 1, false, colors};
  if (EGifPutImageDesc(gif_, 0, 0, 1, 1, false, &map) != GIF_OK) return Fail();
  GifPixelType pixel = 0;
  if (EGifPutLine(gif_, &pixel, 1) != GIF_OK) return Fail();
}

void GifRecorder::Emit(const Frame& f, uint64_t delay) {
  if (failed_) return;
  if (!header_written_) {
    WriteHeader(f.rgb);
    if (failed_) return;
  }
  int left = 0, top = 0, w = width_, h = height_;
  // With another palette the same colour numbers can mean other colours, so the whole canvas is
  // written.
  if (shown_valid_ && f.rgb == shown_.rgb) {
    // Same colours: only the changed rectangle needs writing.
    const size_t stride = size_t(width_);
    auto row_differs = [&](int y) {
      return std::memcmp(f.pixels.data() + size_t(y) * stride, shown_.pixels.data() + size_t(y) * stride, stride) != 0;
    };
    int y0 = 0, y1 = height_ - 1;
    while (y0 < height_ && !row_differs(y0)) ++y0;
    if (y0 == height_) {
      w = h = 1;  // unchanged; cannot happen between merged frames, but stay valid
    } else {
      while (!row_differs(y1)) --y1;
      // An empty range, widened by the rows; each is scanned only outside the columns found so
      // far. Differences at 5 to 9 in one row and 7 to 20 in the next give x0 = 5, x1 = 20 and a
      // width of 16.
      int x0 = width_, x1 = -1;
      for (int y = y0; y <= y1; ++y) {
        const uint8_t* a = f.pixels.data() + size_t(y) * stride;
        const uint8_t* b = shown_.pixels.data() + size_t(y) * stride;
        int l = 0;
        while (l < x0 && a[l] == b[l]) ++l;
        x0 = std::min(x0, l);
        int r = width_ - 1;
        while (r > x1 && a[r] == b[r]) --r;
        x1 = std::max(x1, r);
      }
      left = x0;
      top = y0;
      w = x1 - x0 + 1;
      h = y1 - y0 + 1;
    }
  }
  // TakeDelay lowers delay, and the rest goes to fillers at the end: 100000 puts 65535 on the
  // image and 34465 on one filler.
  WriteImage(f.pixels.data(), f.rgb, left, top, w, h, TakeDelay(delay));
  // Updated before the fillers, which take their pixel from shown_.
  shown_.pixels = f.pixels;
  shown_.rgb = f.rgb;
  shown_valid_ = true;
  while (delay > 0 && !failed_) WriteFiller(TakeDelay(delay));
}
