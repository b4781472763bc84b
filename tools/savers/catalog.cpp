/*
 * Sorts the executables of one folder into usable savers, faulty ones and unsigned ones, judged by
 * the signature in their bytes. ScanSaverFolder gathers and sorts the candidate paths, then reads
 * each file whole and passes its bytes to CheckSignature, which calls FindSignature and has Reason
 * put the fault into words. An empty reason is the mark of success along this path. Nothing is
 * kept between calls: the results go into the caller's catalog, which is emptied first.
 */
#include "tools/savers/catalog.h"

#include "formats/signature/signature.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <system_error>

namespace {

// The empty string for kNone is what ScanSaverFolder tests for, so a new fault needs a text of its
// own or its file would be listed as a module.
std::string Reason(const SignatureSearch& r) {
  const std::string length = "signature length " + std::to_string(r.text.length);
  switch (r.fault) {
    case SignatureFault::kNone: return "";
    case SignatureFault::kMissing: return "no saver signature";
    case SignatureFault::kRepeated:
      return "saver signature found " + std::to_string(r.occurrences) + " times (must be once)";
    case SignatureFault::kNoLengthByte: return "signature without its length byte";
    case SignatureFault::kPastEnd: return length + " runs past the end of the file";
    case SignatureFault::kShorterThanHead: return length + " is shorter than its head";
    case SignatureFault::kNotText: return length + " takes in bytes that are not text";
    case SignatureFault::kNoEnd: return "signature without \"//END/\"";
    case SignatureFault::kNoTrailer: return "signature without \",MenuVox,\" after \"//END/\"";
    case SignatureFault::kEmptyDescription: return "signature with an empty description";
    case SignatureFault::kNotLoaded: return "signature outside the part of the file that is loaded";
  }
  return "unreadable signature";
}

// Whole files in one read: build folders hold hundreds of megabytes of programs.
bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out.clear();
  uint8_t buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and must
  // be asked before fclose.
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

}  // namespace

SignatureCheck CheckSignature(const std::vector<uint8_t>& file) {
  const SignatureSearch r = FindSignature(file.data(), file.size());
  SignatureCheck check;
  check.occurrences = static_cast<int>(r.occurrences);
  check.reason = Reason(r);
  if (r.fault == SignatureFault::kNone)
    check.description.assign(reinterpret_cast<const char*>(file.data() + r.text.description_at),
                             r.text.description_length);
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
    // Kept apart from ec, so that one entry that cannot be examined is skipped and does not end
    // the loop or fail the whole folder.
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    const fs::perms p = it->status(e2).permissions();
    // DOS programs count by their name: copied from a DOS disk they carry no x bit.
    std::string ext = it->path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool dos_program = ext == ".EXE";
    if (!dos_program &&
        (p & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) == fs::perms::none)
      continue;
    files.push_back(it->path());
  }
  // A failing increment ends the loop just as the last entry does, so ec is checked here to keep a
  // half-read folder from passing as complete.
  if (ec) {
    error = "cannot read the folder '" + folder + "': " + ec.message();
    return false;
  }
  // Directory order is unspecified; sorting keeps the catalog, and the numbers users pick modules
  // by, the same from run to run.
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
