#pragma once
// A folder holding exactly the modules of the module list, copied from bin/,
// with the build's sample folder beside it as an installed tree has it.
// bin/ also holds test programs that link a module's code; built without debug
// information they carry its signature once, as a module does, so a listing
// of bin/ itself would depend on the build type.
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/savers/module_list.h"

class ModuleCopies {
 public:
  explicit ModuleCopies(const std::string& tag) {
    namespace fs = std::filesystem;
    root_ = fs::temp_directory_path() / ("mvx-modules-" + tag + "-" + std::to_string(getpid()));
    dir_ = root_ / "bin";
    fs::remove_all(root_);
    fs::create_directories(dir_);
    const fs::path sample = fs::path(MVX_BIN_DIR).parent_path() / "sample";
    if (fs::is_directory(sample)) fs::create_directory_symlink(sample, root_ / "sample");
    std::vector<ModuleListEntry> modules;
    std::string error;
    if (!ReadModuleList(MVX_MODULE_LIST, modules, error)) throw std::runtime_error(error);
    for (const auto& m : modules)
      fs::copy_file(fs::path(MVX_BIN_DIR) / m.name, dir_ / m.name, fs::copy_options::overwrite_existing);
  }
  ~ModuleCopies() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  ModuleCopies(const ModuleCopies&) = delete;
  ModuleCopies& operator=(const ModuleCopies&) = delete;
  std::string Path() const { return dir_.string(); }

 private:
  std::filesystem::path root_, dir_;
};
