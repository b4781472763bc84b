// Recording of a run as a video (H.264 in MP4, VP9 in WebM) through libavcodec and
// libavformat, one video frame per refresh of the display.
//
// The encoder lives in a module of its own (libmvx_video.so) that is loaded only when a
// run records a video: libavcodec brings some 150 libraries with it, and loading them
// would slow every start of every module (a hack under XScreenSaver included).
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
inline bool IsVideoFile(const std::string& path) { return FindVideoFormat(path) != nullptr; }

// The canvas for pictures of `width` source pixels: each source pixel `scale` output
// pixels wide (0: the smallest scale that is at least 960 wide), 4:3.
struct VideoCanvas {
  int width = 0, height = 0, scale = 0;
};
inline VideoCanvas VideoCanvasFor(int source_width, int scale) {
  constexpr int kMinWidth = 960;
  VideoCanvas c;
  source_width = source_width < 1 ? 1 : source_width;
  c.scale = scale > 0 ? scale : (kMinWidth + source_width - 1) / source_width;
  c.width = source_width * c.scale;
  c.width += c.width & 1;
  c.height = c.width * 3 / 4;
  c.height += c.height & 1;
  return c;
}

// Frames come in one per refresh, at a constant rate; the file is written under a
// temporary name (FILE.part) beside the final one and renamed only when it is complete.
// The canvas is the size of the first graphics frame (scaled); text frames before it
// are held back, each with the number of refreshes it stayed.
class VideoRecorder {
 public:
  virtual ~VideoRecorder() = default;  // an unfinished recording is removed

  // Creates the temporary file and checks the encoder; the encoder itself starts at the
  // first graphics frame.  rate_num / rate_den frames per second.
  virtual bool Start(const std::string& path, const VideoFormat& format, int scale, int rate_num, int rate_den,
                     std::string& error) = 0;
  // One refresh of the display.  `graphics` tells a graphics mode from a text mode.
  virtual void AddFrame(const Picture& picture, bool graphics) = 0;
  // Flushes the encoder, finishes the file and gives it its name.  On failure nothing
  // is left under either name.
  virtual bool Finish(std::string& error) = 0;

  virtual bool Failed() const = 0;
  virtual uint64_t BytesWritten() const = 0;
};

// A recorder, or null with a message when the video module cannot be loaded.
std::unique_ptr<VideoRecorder> NewVideoRecorder(std::string& error);
// Checks that an encoder of the format is there; sets a one-line message if not.
bool CheckVideoEncoder(const VideoFormat& format, const std::string& path, std::string& error);

// The module's entry points, looked up by name.
extern "C" {
using MvxNewVideoRecorderFn = VideoRecorder* (*)();
using MvxHasVideoEncoderFn = bool (*)(const VideoFormat* format);
}
