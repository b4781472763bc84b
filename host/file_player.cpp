/*
 * Gives a module one host file to show through a temporary C: drive, and explains afterwards why a
 * run had nothing to show. FileDrive::Build copies the file in under the name from DosNameFor and
 * writes that name into MENUVOX.INI. FilePlayerHint goes the other way: on a fresh machine it
 * follows the settings to a DOS name, resolves that to a host file and applies the same
 * HeaderProblem test as CheckPlayerFile.
 */
#include "host/file_player.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

#include "formats/settings/settings.h"
#include "host/run_setup.h"
#include "platform/dos.h"
#include "platform/machine.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kFliMagic = 0xAF11, kFlcMagic = 0xAF12;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool IsAnimationPlayer(const std::string& module) { return module == "fliplay" || module == "shelllogo"; }

// The first bytes of a host file; false when it cannot be opened.
bool ReadHead(const std::string& path, uint8_t* out, size_t size, size_t& got) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  // A short file leaves got below size and still returns true, so callers must test got before
  // using the bytes.
  got = std::fread(out, 1, size, f);
  std::fclose(f);
  return true;
}

// What is wrong with the bytes for the module, as the module's decoder judges
// a header; "" when they pass.
std::string HeaderProblem(const std::string& module, const uint8_t* h, size_t got) {
  // The length tests come first, so the header fields, up to offset 65, are read only from bytes
  // that were filled.
  if (IsAnimationPlayer(module)) {
    if (got < 128 || (Le16(h + 4) != kFliMagic && Le16(h + 4) != kFlcMagic)) return "is not an FLI or FLC animation";
    if (Le16(h + 8) != 320 || Le16(h + 10) != 200 || Le16(h + 12) != 8)
      return "is an animation of " + std::to_string(Le16(h + 8)) + "x" + std::to_string(Le16(h + 10)) + " at " +
             std::to_string(Le16(h + 12)) + " bits, not 320x200 at 8 bits";
    return "";
  }
  if (got < 128 || h[0] != 10 || h[2] != 1) return "is not a PCX picture";
  // Eight bits in one plane make 256 colours; a true-colour PCX has 8 bits in 3 planes and is
  // refused here.
  if (h[3] != 8 || h[65] != 1) return "is a PCX picture without 256 colours";
  return "";
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string DosPathText(const uint8_t* s) {
  char text[256];
  TextFromString(s, text);
  return text;
}

// A DOS name as the module would open it, made absolute against the current directory.
std::string FullDosName(const Pc& pc, const std::string& name) {
  // With current drive C in directory GAMES, A.FLI becomes C:\GAMES\A.FLI and \A.FLI becomes
  // C:\A.FLI; a name that has a drive stays as it is. The drive is the first character in each
  // case, which FilePlayerHint relies on when it reads full[0].
  if (name.size() >= 2 && name[1] == ':') return name;
  const char drive = pc.dos.current;
  if (!name.empty() && name[0] == '\\') return std::string(1, drive) + ":" + name;
  std::string dir;
  if (auto it = pc.dos.directories.find(drive); it != pc.dos.directories.end() && !it->second.empty())
    dir = it->second + "\\";
  return std::string(1, drive) + ":\\" + dir + name;
}

std::string DriveFolder(const Pc& pc, char drive) {
  auto it = pc.dos.drives.find(drive);
  return it == pc.dos.drives.end() ? std::string() : it->second;
}

}  // namespace

bool IsFilePlayer(const std::string& module) { return IsAnimationPlayer(module) || module == "pcxview"; }

std::string CheckPlayerFile(const std::string& module, const std::string& path) {
  if (!IsFilePlayer(module)) return module + " shows no file (only fliplay, pcxview and shelllogo do)";
  struct stat st {};
  if (path.empty()) return "expected a file name, got ''";
  if (::stat(path.c_str(), &st) != 0) return "'" + path + "' does not exist";
  // Tested before the file is opened: fopen on a named pipe would wait for a writer.
  if (!S_ISREG(st.st_mode)) return "'" + path + "' is not a regular file";
  uint8_t head[128];
  size_t got = 0;
  if (!ReadHead(path, head, sizeof head, got)) return "'" + path + "' cannot be read: " + std::strerror(errno);
  const std::string problem = HeaderProblem(module, head, got);
  if (!problem.empty()) {
    return "'" + path + "' " + problem + (IsAnimationPlayer(module) ? " (" + module + " plays FLI and FLC files of 320x200 with 256 colours)"
                                                                    : " (pcxview shows PCX pictures with 256 colours)");
  }
  return "";
}

std::string DosNameFor(const std::string& module, const std::string& path) {
  if (module == "shelllogo") return "MVXLOGO.FLI";
  const fs::path p(path);
  std::string stem;
  for (char c : p.stem().string()) {
    // my-clip 2024.flc gives MYCLIP20: the hyphen and the space are dropped, and characters after
    // the eighth are ignored.
    const char u = Upper(c);
    if (((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_') && stem.size() < 8) stem += u;
  }
  // A stem of MENUVOX is replaced too, which keeps the copy's name apart from the MENUVOX.EXE and
  // MENUVOX.INI in the same folder.
  if (stem.empty() || stem == "MENUVOX") stem = "FILE";
  std::string ext = "PCX";
  if (IsAnimationPlayer(module)) {
    uint8_t head[8] = {};
    size_t got = 0;
    // The content decides, not the host extension: an FLC renamed to .fli still gets FLC. A file
    // that cannot be opened or is shorter than 6 bytes gets FLI.
    ext = ReadHead(path, head, sizeof head, got) && got >= 6 && Le16(head + 4) == kFlcMagic ? "FLC" : "FLI";
  }
  return stem + "." + ext;
}

FileDrive::~FileDrive() {
  // Empty until Build has made a folder, so remove_all runs only on a folder this object created.
  if (folder_.empty()) return;
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

// Call it once per object, since folder_ names the single folder the destructor removes. After a
// failure past mkdtemp the folder stays named there, so a half-built drive is removed too.
bool FileDrive::Build(const std::string& module, const std::string& path, std::string& error) {
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "menuvox-file.XXXXXX").string();
  if (ec || ::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a temporary folder for the C: drive: " + std::string(std::strerror(errno));
    return false;
  }
  folder_ = pattern;
  const std::string name = DosNameFor(module, path);
  auto write = [&](const char* file, const std::string& text) {
    std::ofstream out(fs::path(folder_) / file, std::ios::binary);
    out << text;
    // Closing flushes the buffer, so a full disk is seen in the stream state returned next.
    out.close();
    return static_cast<bool>(out);
  };
  // The settings file is found beside the shell's program; DOS lines end in CR LF.
  const std::string key = module == "pcxview" ? "PCX" : "FLI";
  if (!write("MENUVOX.EXE", "MenuVox stand-in: the settings file MENUVOX.INI is found beside it.\r\n") ||
      !write("MENUVOX.INI", "[ScreenSaver]\r\n" + key + "=" + name + "\r\n") ||
      !fs::copy_file(path, fs::path(folder_) / name, ec)) {
    error = "cannot build the C: drive for '" + path + "' in " + folder_ + (ec ? ": " + ec.message() : "");
    return false;
  }
  return true;
}

std::string InstalledSampleFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  // Tried in order from the program's folder: /usr/bin/fliplay leads to
  // /usr/share/menuvox-savers/sample by the second guess.
  for (const char* guess : {"../sample", "../share/menuvox-savers/sample", "../../share/menuvox-savers/sample"}) {
    const fs::path p = self.parent_path() / guess;
    if (fs::is_directory(p, ec)) return fs::weakly_canonical(p, ec).string();
  }
  return "";
}

std::string FilePlayerHint(const std::string& module, const HostOptions& options, const std::string& sample_folder) {
  if (!IsFilePlayer(module)) return "";
  // A machine as the module found it at start: the lookup only reads.
  auto pc = std::make_unique<Pc>(MachineConfigFor(options));
  // The name used when the settings give none; shelllogo skips the settings lookup and keeps it.
  std::string name = IsAnimationPlayer(module) ? "MVXLOGO.FLI" : "MVXLOGO.PCX";
  std::string why;
  if (module != "shelllogo") {
    uint8_t path[256];
    SettingsFilePath(*pc, path);
    const std::string ini = DosPathText(path);
    // A path ending in \.INI has an empty program name before the extension: C:\.INI means no
    // shell was found, while C:\MENUVOX.INI ends in X.INI and passes. The length test keeps size()
    // - 5 from wrapping.
    const bool shell_found = ini.size() < 5 || ini.compare(ini.size() - 5, 5, "\\.INI") != 0;
    const std::string key = module == "pcxview" ? "PCX" : "FLI";
    if (!shell_found) {
      why = "no MENUVOX.INI beside MENUVOX.EXE on the PATH";
    } else if (SettingsFile* settings = MakeSettingsFile(*pc, path, 10, 10)) {
      uint8_t k[256], section[256], value[256];
      StringFromText(key.c_str(), k);
      StringFromText("[ScreenSaver]", section);
      RawValue(*settings, k, section, value);
      // Taken before FreeSettingsFile, because the line-end test below needs it.
      const uint16_t lines = settings->count;
      FreeSettingsFile(settings);
      if (value[0] != 0) {
        name = DosPathText(value);
        why = "named by " + ini;
      } else {
        std::string host;
        bool dir = false;
        std::vector<uint8_t> bytes;
        // The raw bytes are needed to look at the line ends. If the path does not resolve, bytes
        // stays empty and the plain message is chosen.
        if (DosResolve(*pc, ini.c_str(), host, dir) == 0) {
          std::ifstream in(host, std::ios::binary);
          bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // A file with LF but no CR that counts as one line has its key and section run together,
        // so the key is not found although an editor shows it on its own line.
        const bool lf_only = lines <= 1 && std::memchr(bytes.data(), '\n', bytes.size()) != nullptr &&
                             std::memchr(bytes.data(), '\r', bytes.size()) == nullptr;
        why = lf_only ? ini + " has LF-only line ends, which DOS reads as one line"
                      : ini + " has no " + key + "= in [ScreenSaver]";
      }
    } else {
      why = "no " + ini + " beside MENUVOX.EXE";
    }
  }
  const std::string full = FullDosName(*pc, name);
  std::string host;
  bool is_directory = false;
  std::string what;
  if (DosResolve(*pc, full.c_str(), host, is_directory) != 0 || is_directory) {
    what = full + " not found";
  } else {
    uint8_t head[128];
    size_t got = 0;
    if (!ReadHead(host, head, sizeof head, got)) {
      what = full + " cannot be read";
    } else {
      const std::string problem = HeaderProblem(module, head, got);
      if (problem.empty()) return "";   // it was there to show
      what = full + " " + problem;
    }
  }
  const std::string c_folder = DriveFolder(*pc, full[0]);
  std::string line = module + ": " + what + " (";
  if (!why.empty()) line += why + "; ";
  line += std::string(1, full[0]) + ": is " + (c_folder.empty() ? "not mapped" : c_folder) + ")";
  line += IsAnimationPlayer(module) ? "; play a file with --file FILE.FLI" : "; show a file with --file FILE.PCX";
  if (!sample_folder.empty()) line += ", or the samples with --drive C=" + sample_folder;
  return line;
}
