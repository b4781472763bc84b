// Recording of a run as an animated GIF, streamed to the file as it goes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct GifFileType;

// Frames come in as the host presents them, each with its palette and the virtual time
// it appeared at; the recorder keeps at most a few frames in memory:
//  - a frame of another size than the canvas is scaled to it, nearest neighbour;
//  - a frame identical to the one before (pixels and palette) only lengthens that one;
//  - a frame less than 2 cs after the one before replaces it, so no delay is below 2 cs;
//  - the first frame's palette is the global colour table; a frame with another palette
//    carries it as a local colour table;
//  - a frame with the palette of the frame before is written as the rectangle that
//    changed, left in place over the earlier frames.
// The animation loops forever.
class GifRecorder {
 public:
  GifRecorder() = default;
  ~GifRecorder();  // an open recording is finished at the time of its latest frame
  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;

  // Creates the file with a canvas of w × h (1 to 4096 each).
  bool Open(const std::string& path, int w, int h, std::string& err);
  bool IsOpen() const { return gif_ != nullptr; }
  uint64_t BytesWritten() const;

  // pixels: h rows of w colour numbers; rgb8: 256 × R, G, B.  Times must not go back;
  // a time before the previous frame's counts as that frame's.  A write failure is kept
  // and reported by Close.
  void AddFrame(const uint8_t* pixels, int w, int h, const uint8_t rgb8[768],
                uint64_t at_centiseconds);

  // Ends the last frame at end_centiseconds and finishes the file.  A recording without
  // any frame holds one black frame.  On failure the partial file is removed.
  bool Close(uint64_t end_centiseconds, std::string& err);

 private:
  struct Frame {
    std::vector<uint8_t> pixels;  // canvas size
    std::array<uint8_t, 768> rgb{};
    uint64_t start = 0;  // centiseconds
  };

  void ScaleToCanvas(const uint8_t* pixels, int w, int h, std::vector<uint8_t>& out);
  void Emit(const Frame& f, uint64_t delay);
  void WriteHeader(const std::array<uint8_t, 768>& global);
  void WriteImage(const uint8_t* canvas_pixels, const std::array<uint8_t, 768>& rgb, int left,
                  int top, int w, int h, uint64_t delay);
  void WriteFiller(uint64_t delay);
  void Fail();

  GifFileType* gif_ = nullptr;
  FILE* file_ = nullptr;
  std::string path_;
  int width_ = 0, height_ = 0;
  bool failed_ = false;
  std::string error_;
  bool header_written_ = false;
  std::array<uint8_t, 768> global_{};
  // Frames not written yet: the last one may still be replaced, and the one before it
  // may still absorb the last one if that turns back into it.
  Frame prev_, last_, incoming_;
  int held_ = 0;
  Frame shown_;  // what the GIF shows after the frames written so far
  bool shown_valid_ = false;
  uint64_t latest_ = 0;
  std::vector<uint32_t> xmap_;  // source column per canvas column, for one source width
  int xmap_width_ = 0;
};
