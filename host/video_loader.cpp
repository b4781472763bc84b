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

// Beside the programs: lib/menuvox-savers/ next to bin/, in the build tree as installed.
const VideoModule& LoadVideoModule() {
  static const VideoModule module = [] {
    VideoModule m;
    char exe[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string();
    dir = dir.substr(0, dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
    const std::string path = dir + "/../lib/menuvox-savers/libmvx_video.so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      m.error = std::string("cannot load the video module: ") + (why ? why : path);
      return m;
    }
    m.create = reinterpret_cast<MvxNewVideoRecorderFn>(dlsym(handle, "MvxNewVideoRecorder"));
    m.has_encoder = reinterpret_cast<MvxHasVideoEncoderFn>(dlsym(handle, "MvxHasVideoEncoder"));
    if (m.create == nullptr || m.has_encoder == nullptr) m.error = "cannot load the video module: " + path + " is not it";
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
