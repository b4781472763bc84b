/*
 * Finds the shell's settings file, loads it into heap records and answers key look-ups by section.
 * SettingsFilePath searches for the shell program, expands the hit to a full path and swaps its
 * extension; MakeSettingsFile then reads the file through a buffered TextReader, trims each line
 * and stores a copy with AddLine. FindKey, RawValue and ReadString work on those stored lines and
 * change nothing. Strings carry their length in byte 0, so text starts at index 1. Heap blocks are
 * released by size, computed again from the list limit and from each line's length byte, so
 * neither may change while its block lives.
 */
#include "formats/settings/settings.h"

#include <cstring>

namespace {

constexpr uint8_t kShellProgram[] = "MENUVOX.EXE";
constexpr uint8_t kDirMax = 67, kNameMax = 8, kExtMax = 4;
constexpr uint8_t kEndOfFileMark = 26;

bool IsBlank(uint8_t c) { return c <= 32; }

// The text may lie inside out itself, as when TrimBlanks works in place: memmove copes with the
// overlap, and the length byte is written last.
void Assign(uint8_t out[256], const uint8_t* text, uint32_t length) {
  if (length > 255) length = 255;
  std::memmove(out + 1, text, length);
  out[0] = static_cast<uint8_t>(length);
}

// Appends what fits of text to a string of at most `limit` characters.
void Append(uint8_t* s, const uint8_t* text, uint32_t length, uint8_t limit = 255) {
  // A string already at or past the limit gets no room, where a plain subtraction would wrap to a
  // huge count. With 75 characters and a limit of 79, exactly ".INI" still fits.
  const uint32_t room = s[0] < limit ? static_cast<uint32_t>(limit - s[0]) : 0;
  if (length > room) length = room;
  std::memcpy(s + 1 + s[0], text, length);
  s[0] = static_cast<uint8_t>(s[0] + length);
}

void AppendChar(uint8_t* s, uint8_t c, uint8_t limit = 255) { Append(s, &c, 1, limit); }

bool Equal(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

uint8_t UpperChar(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// --- locating the file -------------------------------------------------------

// A candidate counts when DOS can read its attributes and it is a plain file.
bool FileCounts(Pc& pc, const uint8_t* candidate) {
  char path[256];
  TextFromString(candidate, path);
  uint16_t attributes = 0;
  if (DosGetAttributes(pc, path, &attributes) != 0) return false;
  return (attributes & (kAttrDirectory | kAttrVolume)) == 0;
}

// The value of PATH in the environment, at most 255 characters.
void PathVariable(Pc& pc, uint8_t out[256]) {
  out[0] = 0;
  // The environment is a run of NUL-terminated entries closed by an empty one, so each step goes
  // past the text and its NUL.
  for (const char* entry = DosEnvironment(pc); entry != nullptr && *entry != 0; entry += std::strlen(entry) + 1) {
    if (std::strncmp(entry, "PATH=", 5) == 0) {
      Assign(out, reinterpret_cast<const uint8_t*>(entry + 5), static_cast<uint32_t>(std::strlen(entry + 5)));
      return;
    }
  }
}

// MENUVOX.EXE relative to the current directory, then along the PATH.
void SearchShell(Pc& pc, uint8_t found[256]) {
  const uint32_t name_length = sizeof kShellProgram - 1;
  Assign(found, kShellProgram, name_length);
  if (FileCounts(pc, found)) return;
  uint8_t list[256];
  PathVariable(pc, list);
  uint32_t i = 1;
  while (i <= list[0]) {
    uint32_t end = i;
    while (end <= list[0] && list[end] != ';') ++end;
    // The length byte must start at 0, because Append adds to whatever length it finds.
    uint8_t candidate[256] = {0};
    Append(candidate, list + i, end - i, kDosPathMax);
    const uint8_t last = candidate[0] == 0 ? 0 : candidate[candidate[0]];
    // "C:\DOS" needs a backslash before the name, but "C:" must stay as it is: "C:MENUVOX.EXE"
    // means the current directory of that drive, which ExpandPath fills in later.
    if (last != ':' && last != '\\') AppendChar(candidate, '\\', kDosPathMax);
    Append(candidate, kShellProgram, name_length, kDosPathMax);
    if (FileCounts(pc, candidate)) {
      Assign(found, candidate + 1, candidate[0]);
      return;
    }
    i = end + 1;
  }
  // An empty string tells the caller that neither the current directory nor the PATH had the
  // program.
  found[0] = 0;
}

// The full path: drive, the drive's current directory for a relative path,
// upper case, "." and ".." resolved (never above the root).
void ExpandPath(Pc& pc, const uint8_t* path, uint8_t out[256]) {
  // The current drive stands unless the path names its own; `at` is the index of the first
  // character after any drive prefix.
  uint8_t drive = static_cast<uint8_t>('A' + DosCurrentDrive(pc));
  uint32_t at = 1;
  if (path[0] >= 2 && path[2] == ':') {
    drive = UpperChar(path[1]);
    at = 3;
  }
  // Large enough for a directory of 63 characters, a backslash and a path of 255, together 319.
  // Components need a separator between them, so that makes at most 160 parts, within the 256
  // slots below.
  uint8_t whole[512];   // the directory and the path before resolving
  uint32_t length = 0;
  // The length test comes first, so that an empty path or a bare "C:" counts as relative without
  // reading beyond its text.
  if (at > path[0] || path[at] != '\\') {
    char directory[64];
    // DOS numbers the drives from 1 for A. A drive that is no letter, or a failed query, leaves
    // the directory empty, and the path then starts at the root.
    const uint8_t number = drive >= 'A' && drive <= 'Z' ? static_cast<uint8_t>(drive - 'A' + 1) : 0;
    if (number == 0 || DosCurrentDirectory(pc, number, directory) != 0) directory[0] = 0;
    const uint32_t n = static_cast<uint32_t>(std::strlen(directory));
    std::memcpy(whole, directory, n);
    length = n;
    if (n != 0) whole[length++] = '\\';
  }
  std::memcpy(whole + length, path + at, path[0] + 1 - at);
  length += path[0] + 1 - at;

  // Components, each [start, end) of `whole`; a trailing backslash is kept.
  uint16_t starts[256], ends[256];
  uint32_t parts = 0;
  bool trailing = false;
  uint32_t i = 0;
  // The bound includes `length` itself, so that the empty component after a final backslash is
  // seen: "GAMES\" has length 6, and the pass at i = 6 sets `trailing`.
  while (i <= length) {
    uint32_t end = i;
    while (end < length && whole[end] != '\\') ++end;
    const uint32_t n = end - i;
    const bool last = end >= length;
    if (n == 1 && whole[i] == '.') {
      trailing = false;
    } else if (n == 2 && whole[i] == '.' && whole[i + 1] == '.') {
      // Dropping the last kept part resolves "..": from "\A\.\B\..\X.EXE" the parts left are A and
      // X.EXE. At the root there is nothing to drop.
      if (parts != 0) --parts;
      trailing = false;
    } else if (n != 0) {
      starts[parts] = static_cast<uint16_t>(i);
      ends[parts] = static_cast<uint16_t>(end);
      ++parts;
      trailing = false;
    } else if (last) {
      trailing = true;
    }
    i = end + 1;
  }
  out[0] = 0;
  AppendChar(out, UpperChar(drive));
  AppendChar(out, ':');
  AppendChar(out, '\\');
  for (uint32_t k = 0; k < parts; ++k) {
    if (k != 0) AppendChar(out, '\\');
    Append(out, whole + starts[k], ends[k] - starts[k]);
  }
  if (trailing && parts != 0) AppendChar(out, '\\');
  UpperAscii(out, out);
  // Shortening the length byte is enough to cut the string; the bytes after it no longer count.
  if (out[0] > kDosPathMax) out[0] = kDosPathMax;
}

// --- reading the file --------------------------------------------------------

struct TextReader {
  Pc* pc;
  uint16_t handle;
  // Borrowed from the SettingsFile, with room for kSettingsBufferSize bytes.
  uint8_t* buffer;
  // The unread bytes are [position, filled); when the two are equal, Peek reads the next block.
  uint16_t position, filled;
  bool end;      // physical end or the end-of-file mark seen
  // Stays set once a read fails, as `end` does, so later calls to Peek give false without touching
  // the file.
  bool failed;
};

// The next byte without taking it; false at the end of the file or on a failed read.
bool Peek(TextReader& r, uint8_t& c) {
  if (r.end || r.failed) return false;
  if (r.position == r.filled) {
    uint16_t done = 0;
    if (DosRead(*r.pc, r.handle, r.buffer, kSettingsBufferSize, &done) != 0) {
      r.failed = true;
      return false;
    }
    r.position = 0;
    r.filled = done;
    if (done == 0) {
      r.end = true;
      return false;
    }
  }
  c = r.buffer[r.position];
  // The mark is not taken and `end` stays set, so whatever follows it in the file is ignored.
  if (c == kEndOfFileMark) {
    r.end = true;
    return false;
  }
  return true;
}

// One line up to a carriage return (and a line feed right after it); the
// characters past 255 are skipped.
void ReadLine(TextReader& r, uint8_t out[256]) {
  out[0] = 0;
  uint8_t c = 0;
  while (Peek(r, c)) {
    ++r.position;
    if (c == 13) {
      // Going through Peek finds the line feed even when the pair is split across two buffer
      // loads. A line feed without a carriage return before it is kept as an ordinary character.
      if (Peek(r, c) && c == 10) ++r.position;
      return;
    }
    // Characters that do not fit are still taken from the reader, so the next call starts on the
    // next line.
    if (out[0] < 255) out[++out[0]] = c;
  }
}

// Also true after a failed read, so the loading loop must test `failed` to tell a finished file
// from a broken one.
bool AtEnd(TextReader& r) {
  uint8_t c = 0;
  return !Peek(r, c);
}

// Stores a heap copy of text, growing the list by `delta` when it is full. On false the object is
// still consistent, so FreeSettingsFile can release it.
bool AddLine(SettingsFile& f, const uint8_t* text) {
  Pc& pc = *f.pc;
  if (f.count == f.limit) {
    // Added in 32 bits, so that the sum of two 16-bit values cannot wrap before it is capped.
    uint32_t limit = static_cast<uint32_t>(f.limit) + f.delta;
    if (limit > kMaxSettingsLines) limit = kMaxSettingsLines;
    const uint32_t bytes = limit * sizeof(SettingsLine);
    // At the cap the new limit no longer exceeds the old one, which refuses further lines. The
    // heap is asked before GetMem is called.
    if (f.delta == 0 || limit <= f.limit || MaxAvail(pc) < bytes) return false;
    auto* items = static_cast<SettingsLine*>(GetMem(pc, static_cast<uint16_t>(bytes)));
    // Only the pointers move to the new list; the line texts stay where they are. Both lists exist
    // at once here, so growing needs room for the whole new one.
    if (f.count != 0) std::memcpy(items, f.items, f.count * sizeof(SettingsLine));
    if (f.items != nullptr) FreeMem(pc, f.items, static_cast<uint16_t>(f.limit * sizeof(SettingsLine)));
    f.items = items;
    f.limit = static_cast<uint16_t>(limit);
  }
  const uint16_t size = static_cast<uint16_t>(text[0] + 1);
  if (MaxAvail(pc) < size) return false;
  auto* copy = static_cast<uint8_t*>(GetMem(pc, size));
  std::memcpy(copy, text, size);
  f.items[f.count++] = SettingsLine{copy};
  return true;
}

}  // namespace

// --- strings -------------------------------------------------------------------

void StringFromText(const char* text, uint8_t out[256]) {
  Assign(out, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
}

// out needs room for 255 characters and the NUL. It must not be the same buffer as in, whose
// length byte is read again after the move.
void TextFromString(const uint8_t* in, char out[256]) {
  std::memmove(out, in + 1, in[0]);
  out[in[0]] = 0;
}

void TrimBlanks(const uint8_t* in, uint8_t out[256]) {
  uint32_t last = in[0];
  while (last != 0 && IsBlank(in[last])) --last;
  uint32_t first = 1;
  while (first <= last && IsBlank(in[first])) ++first;
  // For "  ab " last is 4 and first is 3, which gives 2 characters. An all-blank string ends with
  // last 0 and first 1, and so with length 0.
  Assign(out, in + first, last + 1 - first);
}

void UpperAscii(const uint8_t* in, uint8_t out[256]) {
  out[0] = in[0];
  for (uint32_t i = 1; i <= in[0]; ++i) out[i] = UpperChar(in[i]);
}

// --- the settings file -----------------------------------------------------------

void SettingsFilePath(Pc& pc, uint8_t out[256]) {
  uint8_t found[256], full[256];
  SearchShell(pc, found);
  ExpandPath(pc, found, full);
  // In "C:\MENU\MENUVOX.EXE" split becomes 8 and dot 16, so the name is the 7 characters between
  // them and the result is "C:\MENU\MENUVOX.INI".
  uint32_t split = 0;   // characters of the directory part
  for (uint32_t i = 1; i <= full[0]; ++i) {
    if (full[i] == '\\' || full[i] == ':') split = i;
  }
  // Starting after the directory keeps a dot in a directory name from being taken for the
  // extension.
  uint32_t dot = split + 1;
  while (dot <= full[0] && full[dot] != '.') ++dot;
  out[0] = 0;
  Append(out, full + 1, split, kDirMax);
  uint8_t name[256] = {0};
  Append(name, full + split + 1, dot - split - 1, kNameMax);
  Append(out, name + 1, name[0]);
  static constexpr uint8_t kIni[] = ".INI";
  Append(out, kIni, 4, kDosPathMax);
  static_assert(kDirMax + kNameMax + kExtMax == kDosPathMax);
}

SettingsFile* MakeSettingsFile(Pc& pc, const uint8_t* path, uint16_t capacity, uint16_t growth) {
  auto* f = static_cast<SettingsFile*>(GetMem(pc, sizeof(SettingsFile)));
  // Zeroed first, so that FreeSettingsFile can release the object at whatever stage loading stops.
  std::memset(f, 0, sizeof *f);
  f->pc = &pc;
  f->delta = growth;
  // A capacity of 0 or above the maximum starts with no list, and AddLine then makes the first one
  // from `growth`.
  if (capacity != 0 && capacity <= kMaxSettingsLines) {
    f->items = static_cast<SettingsLine*>(GetMem(pc, static_cast<uint16_t>(capacity * sizeof(SettingsLine))));
    f->limit = capacity;
  }
  f->buffer = static_cast<uint8_t*>(GetMem(pc, kSettingsBufferSize));
  Assign(f->file_name, path + 1, path[0]);

  char name[256];
  TextFromString(path, name);
  TextReader r{&pc, 0, f->buffer, 0, 0, false, false};
  if (DosOpen(pc, name, 0, &r.handle) != 0) {
    FreeSettingsFile(f);
    return nullptr;
  }
  bool ok = true;
  while (ok && !AtEnd(r)) {
    uint8_t line[256];
    ReadLine(r, line);
    if (r.failed) break;
    TrimBlanks(line, line);
    ok = AddLine(*f, line);
  }
  DosClose(pc, r.handle);   // a failure to close changes nothing for a reader
  if (!ok || r.failed) {
    FreeSettingsFile(f);
    return nullptr;
  }
  return f;
}

void FreeSettingsFile(SettingsFile* f) {
  if (f == nullptr) return;
  // The Pc reference is taken before the object goes. The texts are freed before the list that
  // points to them, and the object last, since it holds the sizes.
  Pc& pc = *f->pc;
  for (uint16_t i = 0; i < f->count; ++i) FreeMem(pc, f->items[i].text, static_cast<uint16_t>(f->items[i].text[0] + 1));
  if (f->items != nullptr) FreeMem(pc, f->items, static_cast<uint16_t>(f->limit * sizeof(SettingsLine)));
  if (f->buffer != nullptr) FreeMem(pc, f->buffer, kSettingsBufferSize);
  FreeMem(pc, f, sizeof(SettingsFile));
}

// The section may come with or without its brackets: Video and [Video] both become [VIDEO]. Case
// is ignored, and the first matching key wins. The result points into the file's own list, so it
// lasts no longer than the object.
const SettingsLine* FindKey(const SettingsFile& f, const uint8_t* key, const uint8_t* section) {
  if (f.count == 0) return nullptr;
  uint8_t wanted[256] = {0}, name[256];
  if (section[0] == 0 || section[1] != '[') {
    AppendChar(wanted, '[');
    Append(wanted, section + 1, section[0]);
    AppendChar(wanted, ']');
  } else {
    Assign(wanted, section + 1, section[0]);
  }
  UpperAscii(wanted, wanted);
  uint8_t upper_key[256];
  UpperAscii(key, upper_key);

  bool inside = false;
  for (uint16_t i = 0; i < f.count; ++i) {
    const uint8_t* t = f.items[i].text;
    if (t[0] == 0) continue;
    if (t[1] == '[') {
      UpperAscii(t, name);
      if (Equal(name, wanted)) {
        inside = true;
      } else if (inside) {
        // Another section's header ends the search, so a section that is taken up again further
        // down is not looked at.
        return nullptr;
      }
    } else if (inside && t[1] != ';') {
      uint32_t n = 0;
      while (n < t[0] && t[1 + n] != '=') ++n;
      if (n == t[0]) n = 0;   // no "=": an empty name
      Assign(name, t + 1, n);
      TrimBlanks(name, name);
      UpperAscii(name, name);
      if (Equal(name, upper_key)) return &f.items[i];
    }
  }
  return nullptr;
}

void RawValue(const SettingsFile& f, const uint8_t* key, const uint8_t* section, uint8_t out[256]) {
  out[0] = 0;
  const SettingsLine* line = FindKey(f, key, section);
  if (line == nullptr) return;
  const uint8_t* t = line->text;
  uint32_t n = 0;
  while (n < t[0] && t[1 + n] != '=') ++n;
  if (n == t[0]) return;
  // For "Speed = 5" n is 6 and the length 9, so the 2 characters after the sign are taken and
  // trimmed to "5".
  Assign(out, t + 2 + n, t[0] - n - 1);
  TrimBlanks(out, out);
  // The length test keeps a lone quote from serving as both ends. Blanks inside the quotes
  // survive, because no trimming follows.
  if (out[0] >= 2 && out[1] == '"' && out[out[0]] == '"') Assign(out, out + 2, out[0] - 2u);
}

void ReadString(const SettingsFile& f, const uint8_t* key, const uint8_t* section, const uint8_t* fallback,
                uint8_t out[256]) {
  uint8_t value[256];
  RawValue(f, key, section, value);
  // A missing key, a line without "=", an empty value and a pair of quotes with nothing inside all
  // lead to the fallback.
  if (value[0] == 0) {
    Assign(out, fallback + 1, fallback[0]);
  } else {
    Assign(out, value + 1, value[0]);
  }
}
