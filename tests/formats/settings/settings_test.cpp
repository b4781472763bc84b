// The settings reader against small fixture files on a DOS drive of the
// virtual PC, and the search for MENUVOX.EXE.
#include "formats/settings/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/machine.h"

namespace fs = std::filesystem;

namespace {

// Holds text as a length byte in s[0] followed by the characters, the layout in which these tests
// pass strings to the settings functions and get them back. The length lives in one byte, so 255
// characters is the maximum and longer text is cut. Zero bytes inside the text survive, because
// both directions go by the count and not by a terminator.
struct Str {
  uint8_t s[256] = {0};
  explicit Str(const std::string& text = "") {
    s[0] = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
    // Copies by the length already clamped above, so a 300-character text writes 255 bytes after
    // the length byte and fills the array exactly.
    std::memcpy(s + 1, text.data(), s[0]);
  }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }
};

// A host folder that lasts as long as the object and serves as the DOS drive's contents. The
// destructor deletes the folder, so the object must outlive any Pc built on it; the tests declare
// it first, which makes it go last.
class TempDir {
 public:
  TempDir() {
    static int serial = 0;
    // The process id keeps test programs running at the same time apart, and the serial number
    // keeps apart two folders alive in one process, as in LongPathsAreCut.
    path_ = fs::temp_directory_path() / ("mvx_settings_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string Path() const { return path_.string(); }
  // Creates missing parent folders, then replaces any file already there. The name must not begin
  // with a slash: joining an absolute path would discard path_ and write outside the folder.
  void Write(const std::string& relative, const std::string& bytes) const {
    fs::create_directories((path_ / relative).parent_path());
    // Binary mode keeps CR, LF and byte 26 as given. The stream is a temporary, so the file is
    // flushed and closed by the end of this statement and can be read straight away.
    std::ofstream(path_ / relative, std::ios::binary) << bytes;
  }

 private:
  fs::path path_;
};

// Builds a virtual PC whose C: is the folder. An empty path_var or a heap of 0 leaves the
// configuration's own default in place.
std::unique_ptr<Pc> MakePc(const TempDir& c, const std::string& cwd = "", const std::string& path_var = "",
                           uint32_t heap = 0) {
  MachineConfig config;
  config.drives = {{'C', c.Path()}};
  // A DDRIVE folder also becomes drive D:. It is looked for only here, so a test that wants D: has
  // to write its files before calling MakePc.
  if (fs::is_directory(c.Path() + "/DDRIVE")) config.drives.push_back({'D', c.Path() + "/DDRIVE"});
  config.cwd = cwd;
  if (!path_var.empty()) config.env = {{"PATH", path_var}};
  if (heap != 0) config.heap_bytes = heap;
  return std::make_unique<Pc>(config);
}

// Loads the text as T.INI on a fresh PC and looks up one key, so that no case sees another's files
// or heap. A failed load gives "<no object>", which cannot be mistaken for the fallback that a
// missing key gives.
std::string Read(const std::string& file_text, const std::string& key, const std::string& section,
                 const std::string& fallback = "DEFAULT") {
  TempDir dir;
  dir.Write("T.INI", file_text);
  auto pc = MakePc(dir);
  SettingsFile* f = MakeSettingsFile(*pc, Str("C:\\T.INI").s, 10, 10);
  if (f == nullptr) return "<no object>";
  Str out;
  ReadString(*f, Str(key).s, Str(section).s, Str(fallback).s, out.s);
  FreeSettingsFile(f);
  return out.Text();
}

struct LookupCase {
  const char* what;
  std::string file;
  const char* key;
  const char* section;
  // Null marks the one case whose expected value is built in the loop.
  const char* expected;
};

TEST(SettingsFile, LookupTable) {
  const std::string long_value(300, 'x');
  // Two rows depend on the cut at 255. In the row with the y's, "X=" and 253 of them fill the line
  // exactly, so "PCX=WRONG" is the part cut off; if it were taken as a new line, the lookup would
  // give WRONG and not RIGHT.
  const LookupCase cases[] = {
      {"plain", "[ScreenSaver]\r\nFLI=ANIM.FLI\r\n", "FLI", "[ScreenSaver]", "ANIM.FLI"},
      {"section and key ignore case, value keeps it", "[screensaver]\r\nfli=Anim.Fli\r\n", "FLI",
       "[SCREENSAVER]", "Anim.Fli"},
      {"section given without brackets", "[ScreenSaver]\r\nFLI=A.FLI\r\n", "fli", "ScreenSaver", "A.FLI"},
      {"blanks around key, = and value", "[ScreenSaver]\r\n \t FLI \t=  \t A.FLI \t \r\n", "FLI", "[ScreenSaver]",
       "A.FLI"},
      {"blanks inside a value stay", "[ScreenSaver]\r\nFLI= MY  ANIM \r\n", "FLI", "[ScreenSaver]", "MY  ANIM"},
      {"comment after the header: no match", "[ScreenSaver] ; savers\r\nFLI=A.FLI\r\n", "FLI", "[ScreenSaver]",
       "DEFAULT"},
      {"key before the first header", "FLI=A.FLI\r\n[ScreenSaver]\r\nPCX=B.PCX\r\n", "FLI", "[ScreenSaver]",
       "DEFAULT"},
      {"key only in a later section", "[ScreenSaver]\r\nPCX=B.PCX\r\n[Other]\r\nFLI=A.FLI\r\n", "FLI",
       "[ScreenSaver]", "DEFAULT"},
      {"key in another section only", "[Other]\r\nFLI=A.FLI\r\n", "FLI", "[ScreenSaver]", "DEFAULT"},
      {"search stops at the next header",
       "[ScreenSaver]\r\nPCX=B.PCX\r\n[Other]\r\n[ScreenSaver]\r\nFLI=A.FLI\r\n", "FLI", "[ScreenSaver]", "DEFAULT"},
      {"header twice in a row keeps the section", "[ScreenSaver]\r\n[screensaver]\r\nFLI=A.FLI\r\n", "FLI",
       "[ScreenSaver]", "A.FLI"},
      {"first of two equal keys wins", "[ScreenSaver]\r\nFLI=ONE\r\nFLI=TWO\r\n", "FLI", "[ScreenSaver]", "ONE"},
      {"empty and blank lines are skipped", "\r\n   \r\n[ScreenSaver]\r\n\r\n \t\r\nFLI=A\r\n", "FLI",
       "[ScreenSaver]", "A"},
      {"a ; line is ignored", "[ScreenSaver]\r\n;FLI=OLD.FLI\r\nFLI=NEW.FLI\r\n", "FLI", "[ScreenSaver]",
       "NEW.FLI"},
      {"only a ; line", "[ScreenSaver]\r\n ; FLI=OLD.FLI\r\n", "FLI", "[ScreenSaver]", "DEFAULT"},
      {"a line without = never matches", "[ScreenSaver]\r\nFLI\r\n", "FLI", "[ScreenSaver]", "DEFAULT"},
      {"further = stay in the value", "[ScreenSaver]\r\nFLI = a=b = c\r\n", "FLI", "[ScreenSaver]", "a=b = c"},
      {"quotes are removed", "[ScreenSaver]\r\nFLI=\" A B \"\r\n", "FLI", "[ScreenSaver]", " A B "},
      {"one quote stays", "[ScreenSaver]\r\nFLI=\"\r\n", "FLI", "[ScreenSaver]", "\""},
      {"quote at one end only stays", "[ScreenSaver]\r\nFLI=\"A.FLI\r\n", "FLI", "[ScreenSaver]", "\"A.FLI"},
      {"quotes inside stay", "[ScreenSaver]\r\nFLI=A\"B\"C\r\n", "FLI", "[ScreenSaver]", "A\"B\"C"},
      {"two quotes are empty: the default", "[ScreenSaver]\r\nFLI=\"\"\r\n", "FLI", "[ScreenSaver]", "DEFAULT"},
      {"empty value: the default", "[ScreenSaver]\r\nFLI=   \r\n", "FLI", "[ScreenSaver]", "DEFAULT"},
      {"a line is cut at 255 characters", "[ScreenSaver]\r\nFLI=" + long_value + "\r\nPCX=P\r\n", "FLI",
       "[ScreenSaver]", nullptr},
      {"the rest of a long line is skipped, not a line of its own",
       "[ScreenSaver]\r\nX=" + std::string(253, 'y') + "PCX=WRONG\r\nPCX=RIGHT\r\n", "PCX", "[ScreenSaver]",
       "RIGHT"},
      {"LF-only lines are one line", "[ScreenSaver]\nFLI=A.FLI\nPCX=B.PCX\n", "FLI", "[ScreenSaver]",
       "DEFAULT"},
      {"LF-only: the name before the first = is the whole run", "[ScreenSaver]\r\nFLI=A\nPCX=B\r\n", "FLI",
       "[ScreenSaver]", "A\nPCX=B"},
      {"CR alone ends a line", "[ScreenSaver]\rFLI=A.FLI\r", "FLI", "[ScreenSaver]", "A.FLI"},
      {"no line end at the end of the file", "[ScreenSaver]\r\nFLI=A.FLI", "FLI", "[ScreenSaver]", "A.FLI"},
      {"byte 26 ends the file", "[ScreenSaver]\r\nFLI=A.FLI\r\n\x1A" "PCX=B\r\n", "PCX", "[ScreenSaver]",
       "DEFAULT"},
      {"byte 26 inside a line ends it", "[ScreenSaver]\r\nFLI=A.F\x1ALI\r\n", "FLI", "[ScreenSaver]", "A.F"},
      {"empty file", "", "FLI", "[ScreenSaver]", "DEFAULT"},
      {"empty key matches a line without =", "[ScreenSaver]\r\nJUSTTEXT\r\n", "", "[ScreenSaver]", "DEFAULT"},
      {"letters beyond ASCII are not case-folded", "[ScreenSaver]\r\n\xe4" "FLI=A\r\n", "\xc4" "FLI",
       "[ScreenSaver]", "DEFAULT"},
  };
  for (const auto& c : cases) {
    const std::string got = Read(c.file, c.key, c.section);
    // Null has to be handled first, since comparing a std::string with a null character pointer is
    // undefined.
    if (c.expected == nullptr) {
      // "FLI=" + 251 x's survive the cut at 255.
      EXPECT_EQ(got, std::string(251, 'x')) << c.what;
    } else {
      EXPECT_EQ(got, c.expected) << c.what;
    }
  }
}

// Starts with room for 10 lines and grows by 10. The 25 lines take it from 10 to 20 to 30, hence a
// count of 25 and a limit of 30.
TEST(SettingsFile, StoresTrimmedLinesInOrderAndGrows) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 25; ++i) text += "  line " + std::to_string(i) + " \t\r\n";
  dir.Write("T.INI", text);
  auto pc = MakePc(dir);
  // Taken before the load, so that the comparison after FreeSettingsFile shows a block that was
  // not given back.
  const uint32_t before = MaxAvail(*pc);
  SettingsFile* f = MakeSettingsFile(*pc, Str("T.INI").s, 10, 10);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->count, 25);
  EXPECT_EQ(f->limit, 30);
  for (int i = 0; i < 25; ++i) {
    const uint8_t* t = f->items[i].text;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 1), t[0]), "line " + std::to_string(i));
  }
  // The name is kept as it was passed, without the drive or directory being added.
  EXPECT_EQ(Str("T.INI").Text(), std::string(reinterpret_cast<const char*>(f->file_name + 1), f->file_name[0]));
  FreeSettingsFile(f);
  EXPECT_EQ(MaxAvail(*pc), before) << "freeing gives back every block";
}

TEST(SettingsFile, MissingFileOrTooLittleHeapGivesNoObject) {
  TempDir dir;
  auto pc = MakePc(dir);
  const uint32_t before = MaxAvail(*pc);
  EXPECT_EQ(MakeSettingsFile(*pc, Str("C:\\NONE.INI").s, 10, 10), nullptr);
  EXPECT_EQ(MakeSettingsFile(*pc, Str("C:\\").s, 10, 10), nullptr) << "a directory";
  EXPECT_EQ(MaxAvail(*pc), before);

  // Lines that do not fit in the heap: no object, and nothing left allocated.
  auto small = MakePc(dir, "", "", 4096 + 512 + 200);
  const uint32_t small_before = MaxAvail(*small);
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += std::string(200, 'a') + "\r\n";
  dir.Write("HUGE.INI", lines);
  EXPECT_EQ(MakeSettingsFile(*small, Str("HUGE.INI").s, 10, 10), nullptr);
  // The failed load must itself release what it had taken, as the caller gets no object to free.
  EXPECT_EQ(MaxAvail(*small), small_before);
}

// The line limit is a number of lines, whatever the size of a pointer and
// whatever the growth step: the last step is cut to the limit.
TEST(SettingsFile, HoldsAtMostTheLineLimitOnEveryBuild) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < kMaxSettingsLines; ++i) text += "x\r\n";
  // FULL.INI has exactly the permitted number of lines and OVER.INI one more, which puts the two
  // files on either side of the limit.
  dir.Write("FULL.INI", text);
  dir.Write("OVER.INI", text + "x\r\n");
  // From 10 lines, steps of 10 land on 8190 exactly after 818 of them. Steps of 7 reach 8186 and
  // would go on to 8193; steps of 1000 reach 8010 and would go on to 9010. Both last steps must
  // stop at 8190.
  for (uint16_t growth : {10, 7, 1000}) {
    SCOPED_TRACE(growth);
    auto pc = MakePc(dir);
    const uint32_t before = MaxAvail(*pc);
    SettingsFile* f = MakeSettingsFile(*pc, Str("FULL.INI").s, 10, growth);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->count, kMaxSettingsLines);
    FreeSettingsFile(f);
    // One line too many refuses the whole file; the lines that would fit are not kept.
    EXPECT_EQ(MakeSettingsFile(*pc, Str("OVER.INI").s, 10, growth), nullptr);
    EXPECT_EQ(MaxAvail(*pc), before);
  }
  // Pins the number itself, because the files above are sized from the constant and would follow
  // any change to it.
  EXPECT_EQ(kMaxSettingsLines, 8190);
}

TEST(SettingsFile, LinesAreReadOnceAndKeptInMemory) {
  TempDir dir;
  dir.Write("T.INI", "[ScreenSaver]\r\nFLI=FIRST\r\n");
  auto pc = MakePc(dir);
  SettingsFile* f = MakeSettingsFile(*pc, Str("T.INI").s, 10, 10);
  ASSERT_NE(f, nullptr);
  // Rewrites the file between the load and the lookup. FIRST can then only come from the lines
  // held in memory, while a second read would give SECOND.
  dir.Write("T.INI", "[ScreenSaver]\r\nFLI=SECOND\r\n");
  Str out;
  RawValue(*f, Str("FLI").s, Str("[ScreenSaver]").s, out.s);
  EXPECT_EQ(out.Text(), "FIRST");
  // The emptiness test comes first so that files[0] is not touched when there is no entry.
  EXPECT_TRUE(pc->dos.files.empty() || pc->dos.files[0].file == nullptr) << "the file is closed after loading";
  FreeSettingsFile(f);
}

TEST(SettingsStrings, TrimAndUpper) {
  // Trimming takes control characters such as 0 and 0x1F off the ends as well as blanks. The
  // characters @, ` and { lie just outside the letter ranges and catch a range check that is off
  // by one. Text with a zero byte is given an explicit length, or the std::string would end at
  // that byte.
  const struct {
    std::string in, trimmed, upper;
  } cases[] = {
      {"", "", ""},
      {" \t\r\n", "", " \t\r\n"},
      {"  a b  ", "a b", "  A B  "},
      {std::string("\0x\x1f", 3), "x", std::string("\0X\x1f", 3)},
      {"az{@`AZ", "az{@`AZ", "AZ{@`AZ"},
      {"\xe4\xf6!", "\xe4\xf6!", "\xe4\xf6!"},
  };
  for (const auto& c : cases) {
    Str out;
    TrimBlanks(Str(c.in).s, out.s);
    EXPECT_EQ(out.Text(), c.trimmed);
    UpperAscii(Str(c.in).s, out.s);
    EXPECT_EQ(out.Text(), c.upper);
  }
}

// --- where the file is ----------------------------------------------------------

struct PathCase {
  const char* what;
  std::vector<std::string> files;   // host files under C:
  // cwd is either empty, for the root, or a full path starting with "C:\", since the loop strips
  // those three characters.
  std::string cwd, path_var, expected;
};

TEST(SettingsFilePath, SearchTable) {
  const PathCase cases[] = {
      {"current directory at the root", {"MENUVOX.EXE"}, "", "", "C:\\MENUVOX.INI"},
      {"current directory beats the PATH",
       {"SAVERS/MENUVOX.EXE", "SHELL/MENUVOX.EXE"},
       "C:\\SAVERS",
       "C:\\SHELL",
       "C:\\SAVERS\\MENUVOX.INI"},
      {"found on the PATH, in order",
       {"B/MENUVOX.EXE", "C/MENUVOX.EXE"},
       "C:\\A",
       "C:\\NONE;c:\\b;C:\\C",
       "C:\\B\\MENUVOX.INI"},
      {"an entry ending in \\ gets no second one", {"SHELL/MENUVOX.EXE"}, "", "C:\\SHELL\\", "C:\\SHELL\\MENUVOX.INI"},
      {"an entry ending in : is that drive's current directory",
       {"DDRIVE/MENUVOX.EXE"},
       "",
       "X:\\;D:",
       "D:\\MENUVOX.INI"},
      {"a relative PATH entry is expanded",
       {"W/SUB/MENUVOX.EXE"},
       "C:\\W",
       "SUB",
       "C:\\W\\SUB\\MENUVOX.INI"},
      {"dot and dot-dot are resolved",
       {"A/MENUVOX.EXE"},
       "C:\\A\\B",
       "..\\.\\..\\A\\.;X",
       "C:\\A\\MENUVOX.INI"},
      // ".." at the root stays at the root.
      {"dot-dot at the root", {"A/MENUVOX.EXE"}, "", "\\..\\..\\A", "C:\\A\\MENUVOX.INI"},
      {"dot-dot above a relative entry's root", {"A/MENUVOX.EXE"}, "C:\\B", "..\\..\\..\\A", "C:\\A\\MENUVOX.INI"},
      {"a directory of that name does not count",
       {"D/MENUVOX.EXE/X", "E/MENUVOX.EXE"},
       "C:\\D",
       "C:\\E",
       "C:\\E\\MENUVOX.INI"},
      {"not found: the current directory and .INI", {}, "C:\\SAVERS", "C:\\NONE", "C:\\SAVERS\\.INI"},
      {"not found at the root", {}, "", "", "C:\\.INI"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Parent folders are made on the way, so "D/MENUVOX.EXE/X" yields a directory called
    // MENUVOX.EXE, which the search must pass over.
    for (const auto& f : c.files) dir.Write(f, "MZ");
    // Drops "C:\" to get the host name: "C:\SAVERS" creates SAVERS in the folder. The check for
    // empty is needed because substr(3) throws on a shorter string.
    if (!c.cwd.empty()) fs::create_directories(dir.Path() + "/" + c.cwd.substr(3));
    auto pc = MakePc(dir, c.cwd, c.path_var);
    Str out;
    SettingsFilePath(*pc, out.s);
    EXPECT_EQ(out.Text(), c.expected) << c.what;
  }
}

TEST(SettingsFilePath, LongPathsAreCut) {
  // A PATH entry of 67 characters: the candidate is exactly 79 long, and the
  // directory part of the split (68 with its backslash) is cut to 67.
  std::string host, entry = "C:";
  // Each round adds 9 characters to the entry: 2 for "C:", 63 for seven rounds and 2 for "\A" make
  // 67. With a backslash and the 11 characters of MENUVOX.EXE the candidate is 79 long.
  for (int i = 1; i <= 7; ++i) {
    host += "/D000000" + std::to_string(i);
    entry += "\\D000000" + std::to_string(i);
  }
  host += "/A";
  entry += "\\A";
  ASSERT_EQ(entry.size(), 67u);
  TempDir dir;
  // substr(1) removes the leading slash, which Write would otherwise take as an absolute path.
  dir.Write(host.substr(1) + "/MENUVOX.EXE", "MZ");
  auto pc = MakePc(dir, "", entry);
  Str out;
  SettingsFilePath(*pc, out.s);
  // The character lost in the cut is the backslash, so the file name follows the last directory
  // directly, ending in "\AMENUVOX.INI".
  EXPECT_EQ(out.Text(), entry + "MENUVOX.INI");

  // One character more and the candidate is cut at 79: it names nothing.
  TempDir deeper;
  deeper.Write(host.substr(1) + "B/MENUVOX.EXE", "MZ");
  // Now 68 + 1 + 11 is 80, and the cut leaves a name ending in MENUVOX.EX. No such file exists, so
  // the result is the one for a failed search at the root.
  auto pc2 = MakePc(deeper, "", entry + "B");
  SettingsFilePath(*pc2, out.s);
  EXPECT_EQ(out.Text(), "C:\\.INI");
}

}  // namespace
