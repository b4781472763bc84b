// The host folder a fuzz target maps as a DOS drive: one per process in the
// temporary directory, removed when the process ends. A process that died on
// a finding cannot remove its own, so every target first removes the folders
// of processes that no longer run.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace fuzz_dir {

inline constexpr const char* kPrefix = "mvx_";
inline constexpr const char* kSuffix = "_fuzz_";

// The pid in a name of the form mvx_<kind>_fuzz_<pid>, or 0.
inline long PidOf(const std::string& name) {
  if (name.rfind(kPrefix, 0) != 0) return 0;
  const size_t at = name.rfind(kSuffix);
  if (at == std::string::npos || at < 4) return 0;
  const std::string digits = name.substr(at + 6);
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::strtol(digits.c_str(), nullptr, 10);
}

inline void RemoveStale(const std::filesystem::path& temp) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(temp, ec)) {
    const long pid = PidOf(entry.path().filename().string());
    if (pid <= 0 || pid == ::getpid() || !entry.is_directory(ec)) continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), ec);
  }
}

class Folder {
 public:
  // kind names the target: mvx_<kind>_fuzz_<pid>.
  explicit Folder(const char* kind) {
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    RemoveStale(temp);
    path_ = (temp / (std::string(kPrefix) + kind + kSuffix + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(path_, ec);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace fuzz_dir
