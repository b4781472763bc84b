#include "tools/savers/catalog.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <system_error>

namespace {

// Two backslashes, SAVER, a backslash, then a blank. Kept without its blank so
// that this program does not carry a signature head of its own.
constexpr char kHeadStem[] = "\\\\SAVER\\";
constexpr size_t kStemSize = sizeof kHeadStem - 1;
constexpr size_t kHeadSize = kStemSize + 1;
constexpr char kEnd[] = "//END/";
constexpr char kTrailer[] = ",MenuVox,";

uint64_t Le(const std::vector<uint8_t>& f, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | f[at + static_cast<size_t>(i)];
  return v;
}

// For an ELF file: whether [begin, end) lies in a segment the loader maps from
// the file. Other files are loaded whole.
bool InLoadedPart(const std::vector<uint8_t>& f, size_t begin, size_t end) {
  if (f.size() < 64 || std::memcmp(f.data(), "\x7F" "ELF", 4) != 0) return true;
  const bool wide = f[4] == 2;
  if (f[5] != 1) return true;   // big-endian ELF: not ours to judge
  const uint64_t phoff = wide ? Le(f, 0x20, 8) : Le(f, 0x1C, 4);
  const uint64_t phentsize = wide ? Le(f, 0x36, 2) : Le(f, 0x2A, 2);
  const uint64_t phnum = wide ? Le(f, 0x38, 2) : Le(f, 0x2C, 2);
  for (uint64_t i = 0; i < phnum; ++i) {
    const uint64_t at = phoff + i * phentsize;
    if (phentsize < (wide ? 56u : 32u) || at + phentsize > f.size()) return false;
    if (Le(f, at, 4) != 1) continue;   // PT_LOAD
    const uint64_t offset = wide ? Le(f, at + 8, 8) : Le(f, at + 4, 4);
    const uint64_t filesz = wide ? Le(f, at + 32, 8) : Le(f, at + 16, 4);
    if (begin >= offset && end <= offset + filesz) return true;
  }
  return false;
}

// The reason one occurrence of the head at `at` is not a signature, or "".
std::string CheckOne(const std::vector<uint8_t>& f, size_t at, std::string& description) {
  if (at == 0) return "signature without its length byte";
  const size_t n = f[at - 1];
  if (at + n > f.size()) return "signature length " + std::to_string(n) + " runs past the end of the file";
  const std::string text(reinterpret_cast<const char*>(f.data() + at), n);
  if (text.size() < kHeadSize) return "signature length " + std::to_string(n) + " is shorter than its head";
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return "signature length " + std::to_string(n) + " takes in bytes that are not text";
  const size_t end = text.find(kEnd, kHeadSize);
  if (end == std::string::npos) return "signature without \"//END/\"";
  if (text.compare(end + std::strlen(kEnd), std::strlen(kTrailer), kTrailer) != 0)
    return "signature without \",MenuVox,\" after \"//END/\"";
  std::string d = text.substr(kHeadSize, end - kHeadSize);
  if (!d.empty() && d.back() == ' ') d.pop_back();
  if (d.empty()) return "signature with an empty description";
  if (!InLoadedPart(f, at - 1, at + n)) return "signature outside the part of the file that is loaded";
  description = d;
  return "";
}

// Whole files in one read: build folders hold hundreds of megabytes of programs.
bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out.clear();
  uint8_t buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

}  // namespace

SignatureCheck CheckSignature(const std::vector<uint8_t>& file) {
  SignatureCheck check;
  const uint8_t* begin = file.data();
  const uint8_t* end = begin + file.size();
  size_t first = 0;
  for (const uint8_t* p = begin; p < end;) {
    p = static_cast<const uint8_t*>(std::memchr(p, kHeadStem[0], static_cast<size_t>(end - p)));
    if (p == nullptr) break;
    if (static_cast<size_t>(end - p) > kStemSize && std::memcmp(p, kHeadStem, kStemSize) == 0 &&
        p[kStemSize] == ' ') {
      if (check.occurrences++ == 0) first = static_cast<size_t>(p - begin);
      p += kHeadSize;
    } else {
      ++p;
    }
  }
  if (check.occurrences == 0) {
    check.reason = "no saver signature";
  } else if (check.occurrences > 1) {
    check.reason = "saver signature found " + std::to_string(check.occurrences) + " times (must be once)";
  } else {
    check.reason = CheckOne(file, first, check.description);
  }
  return check;
}

bool ScanSaverFolder(const std::string& folder, SaverCatalog& out, std::string& error) {
  namespace fs = std::filesystem;
  out = SaverCatalog();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = "'" + folder + "' is not a folder";
    return false;
  }
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    const fs::perms p = it->status(e2).permissions();
    if ((p & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) == fs::perms::none) continue;
    files.push_back(it->path());
  }
  if (ec) {
    error = "cannot read the folder '" + folder + "': " + ec.message();
    return false;
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    const std::string name = path.filename().string();
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, bytes)) {
      out.problems.push_back({name, path.string(), "cannot be read"});
      continue;
    }
    const SignatureCheck check = CheckSignature(bytes);
    if (check.reason.empty()) {
      out.modules.push_back({name, path.string(), check.description});
    } else if (check.occurrences == 0) {
      out.unsigned_programs.push_back(name);
    } else {
      out.problems.push_back({name, path.string(), check.reason});
    }
  }
  return true;
}
