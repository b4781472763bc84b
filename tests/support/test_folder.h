#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

// The running test's own folder in the temporary directory, named after the
// process and the test, and one level deep: a parameterised test's name is
// "Case/Param", and a folder made from that as it stands left its outer half
// behind when the inner one was removed.
inline std::filesystem::path TestFolderPath(const std::string& prefix) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()) + "-" + name);
}

// That folder, empty: whatever an earlier run left there is removed first.
inline std::filesystem::path FreshTestFolder(const std::string& prefix) {
  const std::filesystem::path dir = TestFolderPath(prefix);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Removes a folder when it goes out of scope, so that a test an assertion
// ends early leaves nothing behind either.
class FolderRemover {
 public:
  FolderRemover() = default;
  explicit FolderRemover(std::filesystem::path dir) : dir_(std::move(dir)) {}
  FolderRemover(FolderRemover&& other) noexcept : dir_(std::exchange(other.dir_, {})) {}
  FolderRemover& operator=(FolderRemover&& other) noexcept {
    std::swap(dir_, other.dir_);
    return *this;
  }
  ~FolderRemover() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};
