// Recording of a run as a video (H.264 in MP4, VP9 in WebM) through libavcodec and
// libavformat, one video frame per refresh of the display.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/display.h"

// A container and the encoders that may fill it, best first.
struct VideoFormat {
  const char* extension;   // ".mp4"
  const char* muxer;       // libavformat's name
  const char* codec_name;  // for messages: "H.264"
  std::vector<const char*> encoders;
};

// The format a file name asks for, or null (the extension is matched without case).
const VideoFormat* FindVideoFormat(const std::string& path);
// True for a name ending in a video extension this host records.
bool IsVideoFile(const std::string& path);
// Checks that an encoder of the format is there; sets a one-line message if not.
bool CheckVideoEncoder(const VideoFormat& format, const std::string& path, std::string& error);

// The canvas for pictures of `width` source pixels: each source pixel `scale` output
// pixels wide (0: the smallest scale that is at least 960 wide), 4:3.
struct VideoCanvas {
  int width = 0, height = 0, scale = 0;
};
VideoCanvas VideoCanvasFor(int source_width, int scale);

// Frames come in one per refresh, at a constant rate; the file is written under a
// temporary name beside the final one and renamed only when it is complete.
// The canvas is the size of the first graphics frame (scaled); text frames before it
// are held back, each with the number of refreshes it stayed.
class VideoRecorder {
 public:
  VideoRecorder();
  ~VideoRecorder();  // an unfinished recording is removed
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // Creates the temporary file and checks the encoder; the encoder itself starts at the
  // first graphics frame.  rate_num / rate_den frames per second.
  bool Start(const std::string& path, const VideoFormat& format, int scale, int rate_num, int rate_den,
             std::string& error);
  // One refresh of the display.  `graphics` tells a graphics mode from a text mode.
  void AddFrame(const Picture& picture, bool graphics);
  // Flushes the encoder, finishes the file and gives it its name.  On failure nothing
  // is left under either name.
  bool Finish(std::string& error);

  bool Failed() const { return failed_; }
  const std::string& error() const { return error_; }
  uint64_t BytesWritten() const;
  uint64_t FramesWritten() const { return frames_; }
  const std::string& path() const { return path_; }
  const std::string& temp_path() const { return temp_path_; }

 private:
  struct Held {
    Picture picture;
    uint64_t repeats = 0;
  };
  struct Av;

  bool OpenEncoder(int source_width);
  void Encode(const Picture& picture, uint64_t repeats);
  bool Drain(bool flushing);
  void Convert(const Picture& picture);
  void Fail(const std::string& what, int av_error);
  void Discard();

  std::unique_ptr<Av> av_;
  const VideoFormat* format_ = nullptr;
  std::string path_, temp_path_;
  int scale_ = 0, rate_num_ = 0, rate_den_ = 0;
  VideoCanvas canvas_;
  bool started_ = false, opened_ = false, failed_ = false;
  std::string error_;
  std::vector<Held> held_;
  uint64_t frames_ = 0;   // frames given to the encoder
  // The picture in the encoder's frame, to convert a repeated picture only once.
  Picture last_;
  bool last_valid_ = false;
  std::vector<int> xmap_, ymap_;
  int map_width_ = 0, map_height_ = 0;
};
