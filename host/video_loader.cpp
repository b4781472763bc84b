/*
 * Chooses a video format by file extension and reaches the recorder through a shared library
 * opened at run time. The first call that needs the library loads it and looks up its two entry
 * points; the outcome, good or bad, is kept for the rest of the process. Callers test the stored
 * error before they use either function pointer.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "host/video_out.h"

namespace {

const VideoFormat kFormats[] = {
    {".mp4", "mp4", "H.264", {"libx264"}},
    {".webm", "webm", "VP9", {"libvpx-vp9"}},
};

// Only the letters of `s` are folded, so the suffix must be given in lower case: "CLIP.MP4"
// matches ".mp4".
bool EndsWithNoCase(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    const char a = s[s.size() - n + i];
    if ((a >= 'A' && a <= 'Z' ? a + 32 : a) != suffix[i]) return false;
  }
  return true;
}

struct VideoModule {
  MvxNewVideoRecorderFn create = nullptr;
  MvxHasVideoEncoderFn has_encoder = nullptr;
  std::string error;
};

// Beside the program in the build tree; installed, in its own folder, which is
// found from the modules' folder and from bin/.
const VideoModule& LoadVideoModule() {
  // The initialiser runs once, so a failed load is not tried again. The handle is not closed,
  // because the function pointers point into the library.
  static const VideoModule module = [] {
    VideoModule m;
    char exe[PATH_MAX] = {};
    // readlink adds no terminating zero; its return value gives the length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string();
    dir = dir.substr(0, dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
    void* handle = nullptr;
    std::string why;
    for (const std::string& folder : {dir, dir + "/" + MVX_VIDEO_FROM_MODULES, dir + "/" + MVX_VIDEO_FROM_BIN}) {
      const std::string path = folder + "/libmvx_video.so";
      handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle != nullptr) break;
      // The first message, or the one for a file that is there but cannot load.
      const char* e = dlerror();
      // A missing file in a later folder must not hide the reason why an existing one failed to
      // load.
      if (why.empty() || access(path.c_str(), F_OK) == 0) why = e ? e : path;
    }
    if (handle == nullptr) {
      m.error = "cannot load the video module: " + why;
      return m;
    }
    m.create = reinterpret_cast<MvxNewVideoRecorderFn>(dlsym(handle, "MvxNewVideoRecorder"));
    m.has_encoder = reinterpret_cast<MvxHasVideoEncoderFn>(dlsym(handle, "MvxHasVideoEncoder"));
    if (m.create == nullptr || m.has_encoder == nullptr) m.error = "cannot load the video module: its entry points are missing";
    return m;
  }();
  return module;
}

}  // namespace

const VideoFormat* FindVideoFormat(const std::string& path) {
  for (const VideoFormat& f : kFormats) {
    if (EndsWithNoCase(path, f.extension)) return &f;
  }
  return nullptr;
}

std::unique_ptr<VideoRecorder> NewVideoRecorder(std::string& error) {
  const VideoModule& m = LoadVideoModule();
  if (!m.error.empty()) {
    error = m.error;
    return nullptr;
  }
  return std::unique_ptr<VideoRecorder>(m.create());
}

// Lets a caller find out that the encoder is missing without creating a recorder or a file.
bool CheckVideoEncoder(const VideoFormat& format, const std::string& path, std::string& error) {
  const VideoModule& m = LoadVideoModule();
  if (!m.error.empty()) {
    error = "cannot record '" + path + "': " + m.error;
    return false;
  }
  if (m.has_encoder(&format)) return true;
  std::string list;
  for (const char* name : format.encoders) list += (list.empty() ? "" : ", ") + std::string(name);
  error = "cannot record '" + path + "': this libavcodec has no " + format.codec_name + " encoder (" + list + ")";
  return false;
}
