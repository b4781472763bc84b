/*
 * Carries out DOS file, directory, vector and time calls on top of host folders and in-memory
 * files. A path first becomes a drive and a list of capital names; these are matched against the
 * memory files and, failing that, walked one by one through the drive's host folder. An opened
 * file takes a slot in `dos.files`, and its handle, the slot number plus 5, leads read, seek and
 * close back to it. File and path calls return 0 or a DOS error code, and results come back
 * through pointers or references.
 */
#include "platform/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "platform/machine.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kFileNotFound = 2, kPathNotFound = 3, kTooManyFiles = 4, kAccessDenied = 5,
                   kInvalidHandle = 6, kInvalidDrive = 15;
constexpr size_t kMaxHandles = 15;   // 20 in the PSP less the five standard ones

std::string Upper(std::string s) {
  // The cast matters: toupper is undefined for the negative values that a signed char gives for
  // bytes above 127.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A dot passes here, so Valid83 has to deal with dots itself. Zero is already out before strchr,
// which would otherwise match it with the list's terminator.
bool ValidChar(unsigned char c) {
  if (c <= 32 || c >= 127) return false;
  return std::strchr("\"*+,/:;<=>?[\\]|", c) == nullptr;
}

// An 8.3 name: up to 8 characters, an optional dot and up to 3 more.
bool Valid83(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  // The split is at the first dot, so a second one ends up in the extension. "A.B.C" gives "B.C",
  // short enough to pass on length, hence the separate search for a dot.
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
  for (unsigned char c : base) if (!ValidChar(c)) return false;
  for (unsigned char c : ext) if (!ValidChar(c)) return false;
  return true;
}

// The entry of `dir` whose name matches `name` regardless of case, if any.
bool FindEntry(const std::string& dir, const std::string& name, std::string& found) {
  std::error_code ec;
  // With the error code form, a folder that can't be opened counts as empty instead of throwing.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string candidate = entry.path().filename().string();
    // `name` must already be in capitals, as SplitPath leaves it. If two host entries differ only
    // in case, the one listed first is taken.
    if (Valid83(candidate) && Upper(candidate) == name) {
      found = entry.path().string();
      return true;
    }
  }
  return false;
}

// Whether `path` (already canonical) is `root` or lies below it.
bool Inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;   // the empty name after a trailing separator
    // Comparing whole names keeps /a/bc from passing as inside /a/b, which a comparison of string
    // prefixes would allow.
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// The drive and the names from its root of a DOS path, in capitals, with "."
// and ".." taken out (".." never climbs above the root).
uint16_t SplitPath(const Dos& dos, const char* path, char& drive, std::vector<std::string>& parts) {
  // A null path is treated as an empty one, which names the current directory.
  std::string p = path == nullptr ? "" : path;
  if (p.size() > 127) return kPathNotFound;
  drive = dos.current;
  if (p.size() >= 2 && p[1] == ':') {
    // The letter isn't checked here; DosResolve looks it up among the mapped drives.
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
    p = p.substr(2);
  }
  for (auto& c : p) if (c == '/') c = '\\';
  parts.clear();
  // Called for the current directory and then the path, both adding to the same list, so a ".." in
  // the path can remove names that came from the directory. Doubled and trailing separators leave
  // empty names, which are skipped.
  auto split = [&parts](const std::string& s) {
    size_t start = 0;
    while (start <= s.size()) {
      const size_t end = s.find('\\', start);
      const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();   // never above the root
      } else if (!part.empty() && part != ".") {
        parts.push_back(Upper(part));
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  };
  // Each drive has its own current directory: "D:X" starts from D's even while C is current. With
  // C at SAVERS\FLI, "..\A.DAT" becomes SAVERS, A.DAT.
  if (p.empty() || p[0] != '\\') {
    const auto dir = dos.directories.find(drive);
    if (dir != dos.directories.end()) split(dir->second);
  }
  split(p);
  return 0;
}

// The memory file a path names, if any.
const DosMemoryFile* FindMemoryFile(const Dos& dos, const char* path) {
  if (dos.memory_files.empty()) return nullptr;
  char drive = 0;
  std::vector<std::string> parts;
  // An empty list is the root itself, which can't be a file.
  if (SplitPath(dos, path, drive, parts) != 0 || parts.empty()) return nullptr;
  std::string name{drive, ':'};
  for (const auto& part : parts) {
    if (!Valid83(part)) return nullptr;
    name += '\\';
    name += part;
  }
  // The pointer returned is into this vector and holds only as long as the vector isn't changed.
  for (const auto& file : dos.memory_files)
    if (Upper(file.name) == name) return &file;
  return nullptr;
}

}  // namespace

// `host` is set only on success, but `is_directory` may already have been changed when an error is
// returned.
uint16_t DosResolve(Pc& pc, const char* path, std::string& host, bool& is_directory) {
  Dos& dos = pc.dos;
  char drive = 0;
  std::vector<std::string> parts;
  if (const uint16_t error = SplitPath(dos, path, drive, parts); error != 0) return error;
  const auto root = dos.drives.find(drive);
  if (root == dos.drives.end()) return kInvalidDrive;
  // The drive's folder is the module's whole world: a link that leads out of
  // it (or nowhere) is no entry at all.
  std::error_code ec;
  // Each entry is made canonical before Inside compares it, so the root has to be canonical as
  // well.
  const fs::path top = fs::canonical(root->second, ec);
  if (ec) return kPathNotFound;
  std::string current = top.string();
  // Holds for a path with no names left, which is the drive's root.
  is_directory = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    const uint16_t missing = i + 1 == parts.size() ? kFileNotFound : kPathNotFound;
    if (!Valid83(parts[i])) return missing;
    std::string next;
    if (!FindEntry(current, parts[i], next)) return missing;
    const fs::path real = fs::canonical(next, ec);
    // The 8.3 test applies to the name as listed, this one to where it really leads. The walk then
    // goes on from the real location.
    if (ec || !Inside(real, top)) return missing;
    next = real.string();
    const bool dir = fs::is_directory(next, ec);
    if (i + 1 < parts.size() && !dir) return kPathNotFound;
    current = next;
    is_directory = dir;
  }
  host = current;
  return 0;
}

// The slots are emptied but not removed, so DosOpen can use them again.
void DosCloseAll(Dos& dos) {
  for (auto& f : dos.files) {
    if (f.file != nullptr) std::fclose(f.file);
    f = DosFile{};
  }
}

Vector DosGetVector(Pc& pc, uint8_t n) {
  pc.Spend(pc.profile.interrupt);
  return pc.vectors[n];
}

void DosSetVector(Pc& pc, uint8_t n, const Vector& v) {
  pc.Spend(pc.profile.interrupt);
  pc.vectors[n] = v;
}

DosTime DosGetTime(Pc& pc) {
  pc.Spend(pc.profile.interrupt);
  // Multiplies before dividing to keep the fraction; the product outgrows 32 bits from tick 498
  // on, hence the 64-bit type. Hundredths 4530625, for example, come out as 12:35:06.25.
  const uint64_t hundredths = static_cast<uint64_t>(pc.BiosTicks()) * 8640000u / kBiosTicksPerDay;
  DosTime t;
  t.hour = static_cast<uint8_t>(hundredths / 360000u);
  t.minute = static_cast<uint8_t>(hundredths / 6000u % 60u);
  t.second = static_cast<uint8_t>(hundredths / 100u % 60u);
  t.hundredths = static_cast<uint8_t>(hundredths % 100u);
  return t;
}

uint8_t DosCurrentDrive(Pc& pc) {
  pc.Spend(pc.profile.interrupt);
  // Counts A as 0, whereas DosCurrentDirectory takes 0 for the current drive and 1 for A.
  return static_cast<uint8_t>(pc.dos.current - 'A');
}

uint16_t DosCurrentDirectory(Pc& pc, uint8_t drive, char out[64]) {
  pc.Spend(pc.profile.interrupt);
  const char letter = drive == 0 ? pc.dos.current : static_cast<char>('A' + drive - 1);
  // Emptied before the drive is checked, so the caller has a terminated string even on failure.
  out[0] = 0;
  if (!pc.dos.drives.count(letter)) return kInvalidDrive;
  const std::string& dir = pc.dos.directories[letter];
  // Room for 63 characters and the terminator; a longer directory is cut.
  const size_t n = std::min<size_t>(dir.size(), 63);
  std::memcpy(out, dir.data(), n);
  out[n] = 0;
  return 0;
}

uint16_t DosGetAttributes(Pc& pc, const char* path, uint16_t* attributes) {
  pc.Spend(pc.profile.interrupt);
  if (FindMemoryFile(pc.dos, path) != nullptr) {
    if (attributes != nullptr) *attributes = kAttrArchive;
    return 0;
  }
  std::string host;
  bool dir = false;
  const uint16_t error = DosResolve(pc, path, host, dir);
  if (error != 0) return error;
  std::error_code ec;
  const auto perms = fs::status(host, ec).permissions();
  uint16_t a = dir ? kAttrDirectory : kAttrArchive;
  // Read-only follows the host owner's write permission.
  if ((perms & fs::perms::owner_write) == fs::perms::none) a |= kAttrReadOnly;
  // A null pointer is allowed, for callers that only ask whether the path exists.
  if (attributes != nullptr) *attributes = a;
  return 0;
}

uint16_t DosOpen(Pc& pc, const char* path, uint8_t mode, uint16_t* handle) {
  pc.Spend(pc.profile.interrupt);
  // Only the three access bits count: 40h, with just a sharing bit, passes, while 02h is refused.
  if ((mode & 7) != 0) return kAccessDenied;   // no module writes a file
  if (const DosMemoryFile* m = FindMemoryFile(pc.dos, path)) {
    size_t slot = 0;
    while (slot < pc.dos.files.size() && pc.dos.files[slot].open()) ++slot;
    // Slots 0 to 14 are allowed, so handles run from 5 to 19. The lowest free slot is used before
    // the table grows.
    if (slot >= kMaxHandles) return kTooManyFiles;
    if (slot == pc.dos.files.size()) pc.dos.files.emplace_back();
    DosFile& f = pc.dos.files[slot];
    f.in_memory = true;
    f.bytes = m->bytes;
    f.size = m->size;
    f.position = 0;
    if (handle != nullptr) *handle = static_cast<uint16_t>(slot + 5);
    return 0;
  }
  std::string host;
  bool dir = false;
  const uint16_t error = DosResolve(pc, path, host, dir);
  if (error != 0) return error;
  if (dir) return kAccessDenied;
  size_t slot = 0;
  while (slot < pc.dos.files.size() && pc.dos.files[slot].open()) ++slot;
  // Checked before the host file is opened, so a full table leaves no descriptor to clean up.
  if (slot >= kMaxHandles) return kTooManyFiles;
  // Only regular files: a FIFO or a device would block in open() or read
  // without end. Opened without waiting, then checked on the open file.
  struct stat st {};
  // Asked before opening, because merely opening some devices has effects. The fstat below repeats
  // the question on the descriptor, in case the name has come to mean something else in between.
  if (::stat(host.c_str(), &st) != 0) return kFileNotFound;
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return kAccessDenied;
  // Setting the flags to plain O_RDONLY also takes O_NONBLOCK off again, so later reads are
  // ordinary ones.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, O_RDONLY) != 0) {
    ::close(fd);
    return kAccessDenied;
  }
  // On success the stream owns the descriptor and fclose will close it; on failure it is still
  // ours to close.
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    ::close(fd);
    return kAccessDenied;
  }
  // The table grows only once the file is open, so a failed open adds no slot.
  if (slot == pc.dos.files.size()) pc.dos.files.emplace_back();
  pc.dos.files[slot].file = f;
  if (handle != nullptr) *handle = static_cast<uint16_t>(slot + 5);
  return 0;
}

namespace {
// Null for the standard handles 0 to 4, for numbers past the table and for closed slots. The
// pointer doesn't outlast a DosOpen that grows the vector.
DosFile* HandleFile(Pc& pc, uint16_t handle) {
  if (handle < 5 || handle - 5u >= pc.dos.files.size() || !pc.dos.files[handle - 5u].open()) return nullptr;
  return &pc.dos.files[handle - 5u];
}
}  // namespace

uint16_t DosRead(Pc& pc, uint16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  pc.Spend(pc.profile.interrupt);
  if (done != nullptr) *done = 0;
  DosFile* f = HandleFile(pc, handle);
  if (f == nullptr) return kInvalidHandle;
  size_t n = 0;
  if (f->in_memory) {
    // A seek may have gone past the end, where the unsigned subtraction would wrap; such a read
    // gives 0 bytes. With size 100 and position 90, a request for 20 gets 10.
    n = f->position < f->size ? std::min<size_t>(count, f->size - f->position) : 0;
    if (n != 0) std::memcpy(buffer, f->bytes + f->position, n);
    f->position += static_cast<uint32_t>(n);
  } else if (count != 0) {
    n = std::fread(buffer, 1, count, f->file);
  }
  if (done != nullptr) *done = static_cast<uint16_t>(n);
  // Charged by the bytes delivered, not by those asked for.
  ChargeWork(pc, Work::MemoryBytes, static_cast<uint32_t>(n) * 4);   // disk cache to memory
  return 0;
}

uint16_t DosSeek(Pc& pc, uint16_t handle, uint8_t whence, int32_t offset, uint32_t* position) {
  pc.Spend(pc.profile.interrupt);
  DosFile* f = HandleFile(pc, handle);
  if (f == nullptr) return kInvalidHandle;
  if (whence > 2) return 1;   // invalid function
  if (f->in_memory) {
    // As on a disk file: anywhere from the start on, past the end too.
    const int64_t base = whence == 0 ? 0 : whence == 1 ? f->position : f->size;
    // Worked out in 64 bits so that neither end wraps: position 10 with offset -20 gives -10, an
    // error that leaves the position where it was.
    const int64_t at = base + offset;
    if (at < 0 || at > UINT32_MAX) return 0x19;   // seek error
    f->position = static_cast<uint32_t>(at);
    if (position != nullptr) *position = f->position;
    return 0;
  }
  const int origin = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  if (std::fseek(f->file, offset, origin) != 0) return 0x19;   // seek error
  const long at = std::ftell(f->file);
  if (position != nullptr) *position = static_cast<uint32_t>(at < 0 ? 0 : at);
  return 0;
}

uint16_t DosClose(Pc& pc, uint16_t handle) {
  pc.Spend(pc.profile.interrupt);
  DosFile* f = HandleFile(pc, handle);
  if (f == nullptr) return kInvalidHandle;
  // A memory file has no stream, and its bytes belong to the caller, so resetting the slot is all
  // it needs.
  if (f->file != nullptr) std::fclose(f->file);
  *f = DosFile{};
  return 0;
}

// Points at the first NAME=VALUE, with the others following after each terminator. It holds until
// the environment string is changed.
const char* DosEnvironment(Pc& pc) { return pc.dos.environment.c_str(); }
