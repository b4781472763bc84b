// Fuzz target for the settings reader: the input is a settings file, and its
// first line also gives the key, the section and the PATH for the search of
// the shell. Invariants: an object or none, values of at most 255 characters,
// the heap given back, the file closed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "formats/settings/settings.h"
#include "fuzz/fuzz_dir.h"
#include "platform/machine.h"

namespace {

struct Place {
  Place() {
    std::filesystem::create_directories(folder.File("SHELL"));
    if (std::FILE* f = std::fopen(folder.File("SHELL/MENUVOX.EXE").c_str(), "wb")) std::fclose(f);
  }
  fuzz_dir::Folder folder{"settings"};
  const std::string& dir = folder.Path();
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "settings fuzz: %s\n", what);
    std::abort();
  }
}

void ToString(const uint8_t* p, size_t n, uint8_t out[256]) {
  out[0] = static_cast<uint8_t>(n > 255 ? 255 : n);
  std::memcpy(out + 1, p, out[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Place place;
  if (std::FILE* f = std::fopen((place.dir + "/SHELL/MENUVOX.INI").c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  // Key, section and PATH from the first line's pieces between '|'.
  std::string first(reinterpret_cast<const char*>(data), std::min<size_t>(size, 300));
  first = first.substr(0, first.find_first_of("\r\n"));
  std::string parts[3];
  for (int i = 0, at = 0; i < 3; ++i) {
    const size_t bar = first.find('|', static_cast<size_t>(at));
    parts[i] = first.substr(static_cast<size_t>(at), bar == std::string::npos ? std::string::npos : bar - static_cast<size_t>(at));
    if (bar == std::string::npos) break;
    at = static_cast<int>(bar + 1);
  }
  std::string path_var = parts[2];
  for (auto& c : path_var) if (c == 0) c = ';';

  MachineConfig config;
  config.drives = {{'C', place.dir}};
  config.env = {{"PATH", path_var + ";C:\\SHELL"}};
  config.heap_bytes = 4096 + 1024 + (size & 0x3FFF) * 4;   // sometimes too little for every line
  Pc pc(config);
  const uint32_t heap = MaxAvail(pc);

  uint8_t path[256];
  SettingsFilePath(pc, path);
  Check(path[0] <= kDosPathMax, "settings path longer than 79");
  SettingsFile* f = MakeSettingsFile(pc, path, 10, static_cast<uint16_t>(size % 3 == 0 ? 0 : 10));
  for (const auto& file : pc.dos.files) Check(file.file == nullptr, "the file was left open");
  if (f != nullptr) {
    uint8_t key[256], section[256], fallback[256], out[256];
    ToString(reinterpret_cast<const uint8_t*>(parts[0].data()), parts[0].size(), key);
    ToString(reinterpret_cast<const uint8_t*>(parts[1].data()), parts[1].size(), section);
    ToString(reinterpret_cast<const uint8_t*>("DEF"), 3, fallback);
    const SettingsLine* line = FindKey(*f, key, section);
    Check(line == nullptr || (line >= f->items && line < f->items + f->count), "a line outside the list");
    RawValue(*f, key, section, out);
    ReadString(*f, key, section, fallback, out);
    Check(out[0] != 0, "ReadString gave an empty value");
    uint8_t fli[256], screensaver[256];
    ToString(reinterpret_cast<const uint8_t*>("FLI"), 3, fli);
    ToString(reinterpret_cast<const uint8_t*>("ScreenSaver"), 11, screensaver);
    ReadString(*f, fli, screensaver, fallback, out);
    FreeSettingsFile(f);
  }
  Check(MaxAvail(pc) == heap, "the reader did not give its heap back");
  return 0;
}
