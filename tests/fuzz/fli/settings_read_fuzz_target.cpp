// Fuzz target for the settings reader alone: the input is the settings file,
// a memory file at a fixed path on one machine kept for the whole run (no
// host file system: the whole-module target reads real files), then asked
// for the modules' keys and for a key and section taken from its first line
// (the pieces before the first two '|', as settings_fuzz reads them, so both
// share a corpus). The heap left free is cut per input, sometimes below what
// every line needs. Invariants: an object or none, lines inside the list, a
// value or the default, the heap given back, the file closed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "formats/settings/settings.h"
#include "platform/machine.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "settings read fuzz: %s\n", what);
    std::abort();
  }
}

MachineConfig Config() {
  MachineConfig config;
  config.heap_bytes = 160 * 1024;
  return config;
}

constexpr char kPathText[] = "C:\\MENUVOX.INI";

struct Rig {
  Rig() {
    pc.dos.memory_files.push_back({kPathText, nullptr, 0});
    // The reader must find the input there, not a file of the host's.
    static const uint8_t kProbe[] = {'x'};
    SetInput(kProbe, 1);
    uint16_t handle = 0, done = 0;
    uint8_t byte = 0;
    Check(DosOpen(pc, kPathText, 0, &handle) == 0 && DosRead(pc, handle, &byte, 1, &done) == 0 && done == 1 &&
              byte == 'x' && DosClose(pc, handle) == 0,
          "the memory file cannot be read");
  }
  void SetInput(const uint8_t* data, size_t size) {
    pc.dos.memory_files[0].bytes = data;
    pc.dos.memory_files[0].size = static_cast<uint32_t>(size);
  }
  Pc pc{Config()};
};

void ToString(std::string_view text, uint8_t out[256]) {
  out[0] = static_cast<uint8_t>(text.size() > 255 ? 255 : text.size());
  if (out[0] != 0) std::memcpy(out + 1, text.data(), out[0]);   // an empty view may have no data at all
}

// Looks `key` up in `section` every way the reader offers.
void Ask(const SettingsFile& f, std::string_view key, std::string_view section) {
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
  rig.SetInput(data, size);
  std::string_view first(reinterpret_cast<const char*>(data), std::min<size_t>(size, 300));
  first = first.substr(0, first.find_first_of("\r\n"));
  const size_t bar = first.find('|');
  const std::string_view key = first.substr(0, bar);
  std::string_view section;
  if (bar != std::string_view::npos) section = first.substr(bar + 1, first.find('|', bar + 1) - bar - 1);

  const uint32_t heap = MaxAvail(pc);
  // Leave the object, its buffer, a first list and a varying room for lines.
  const uint32_t room = sizeof(SettingsFile) + kSettingsBufferSize + 160 + (size & 0x3FFF) * 4;
  struct Filler {
    void* block;
    uint16_t size;
  } fillers[8];   // the heap is 160 KB: three blocks of at most 64 KB
  size_t filled = 0;
  while (MaxAvail(pc) > room) {
    Check(filled < std::size(fillers), "more filler blocks than the heap can hold");
    const uint32_t n = std::min<uint32_t>(MaxAvail(pc) - room, 0xFFF8);
    fillers[filled++] = {GetMem(pc, static_cast<uint16_t>(n)), static_cast<uint16_t>(n)};
  }

  static const uint8_t kPath[] = "\x0E" "C:\\MENUVOX.INI";
  SettingsFile* f = MakeSettingsFile(pc, kPath, 10, static_cast<uint16_t>(size % 3 == 0 ? 0 : 10));
  for (const auto& file : pc.dos.files) Check(!file.open(), "the file was left open");
  if (f != nullptr) {
    Ask(*f, key, section);
    Ask(*f, "FLI", "ScreenSaver");
    Ask(*f, "PCX", "[ScreenSaver]");
    FreeSettingsFile(f);
  }
  while (filled > 0) {
    --filled;
    FreeMem(pc, fillers[filled].block, fillers[filled].size);
  }
  Check(MaxAvail(pc) == heap, "the reader did not give its heap back");
  return 0;
}
