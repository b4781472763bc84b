// Fuzz target for the settings reader alone: the input is the settings file,
// loaded from a fixed path on one machine kept for the whole run, then asked
// for the modules' keys and for a key and section taken from its first line
// (the pieces before the first two '|', as settings_fuzz reads them, so both
// share a corpus). The heap left free is cut per input, sometimes below what
// every line needs. Invariants: an object or none, lines inside the list, a
// value or the default, the heap given back, the file closed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "formats/settings/settings.h"
#include "fuzz/fuzz_dir.h"
#include "platform/machine.h"

namespace {

MachineConfig Config(const std::string& dir) {
  MachineConfig config;
  config.drives = {{'C', dir}};
  config.heap_bytes = 160 * 1024;
  return config;
}

struct Rig {
  ~Rig() { ::close(fd); }
  fuzz_dir::Folder folder{"settings_read"};
  // Kept open and rewritten in place: the file's own open and close would
  // cost more than reading it.
  int fd = ::open(folder.File("MENUVOX.INI").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  Pc pc{Config(folder.Path())};
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "settings read fuzz: %s\n", what);
    std::abort();
  }
}

void ToString(const std::string& text, uint8_t out[256]) {
  out[0] = static_cast<uint8_t>(text.size() > 255 ? 255 : text.size());
  std::memcpy(out + 1, text.data(), out[0]);
}

// Looks `key` up in `section` every way the reader offers.
void Ask(const SettingsFile& f, const std::string& key, const std::string& section) {
  uint8_t k[256], s[256], fallback[256], out[256];
  ToString(key, k);
  ToString(section, s);
  ToString("DEF", fallback);
  const SettingsLine* line = FindKey(f, k, s);
  Check(line == nullptr || (line >= f.items && line < f.items + f.count), "a line outside the list");
  RawValue(f, k, s, out);
  Check(line != nullptr || out[0] == 0, "a value for a key not found");
  ReadString(f, k, s, fallback, out);
  Check(out[0] != 0, "ReadString gave an empty value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  Pc& pc = rig.pc;
  Check(rig.fd >= 0 && ::ftruncate(rig.fd, 0) == 0 && ::pwrite(rig.fd, data, size, 0) == static_cast<ssize_t>(size),
        "cannot write the settings file");
  std::string first(reinterpret_cast<const char*>(data), std::min<size_t>(size, 300));
  first = first.substr(0, first.find_first_of("\r\n"));
  const size_t bar = first.find('|');
  const std::string key = first.substr(0, bar);
  std::string section;
  if (bar != std::string::npos) section = first.substr(bar + 1, first.find('|', bar + 1) - bar - 1);

  const uint32_t heap = MaxAvail(pc);
  // Leave the object, its buffer, a first list and a varying room for lines.
  const uint32_t room = sizeof(SettingsFile) + kSettingsBufferSize + 160 + (size & 0x3FFF) * 4;
  std::vector<std::pair<void*, uint16_t>> fillers;
  while (MaxAvail(pc) > room) {
    const uint32_t n = std::min<uint32_t>(MaxAvail(pc) - room, 0xFFF8);
    fillers.emplace_back(GetMem(pc, static_cast<uint16_t>(n)), static_cast<uint16_t>(n));
  }

  static const uint8_t kPath[] = "\x0E" "C:\\MENUVOX.INI";
  SettingsFile* f = MakeSettingsFile(pc, kPath, 10, static_cast<uint16_t>(size % 3 == 0 ? 0 : 10));
  for (const auto& file : pc.dos.files) Check(file.file == nullptr, "the file was left open");
  if (f != nullptr) {
    Ask(*f, key, section);
    Ask(*f, "FLI", "ScreenSaver");
    Ask(*f, "PCX", "[ScreenSaver]");
    FreeSettingsFile(f);
  }
  for (auto it = fillers.rbegin(); it != fillers.rend(); ++it) FreeMem(pc, it->first, it->second);
  Check(MaxAvail(pc) == heap, "the reader did not give its heap back");
  return 0;
}
