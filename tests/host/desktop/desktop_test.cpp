// What a desktop user sees of the shell's text screen: the console font, the
// shell's menu screen and --text-screen, the opening fade over it, and the
// module's messages on it and on stderr.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/options.h"
#include "host/session.h"
#include "host/text_font.h"
#include "host/text_screen.h"
#include "host/x_hack.h"
#include "platform/machine.h"
#include "savers/babywalk/babywalk.h"
#include "savers/blood/blood.h"
#include "savers/shelllogo/shelllogo.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFont = "/usr/share/consolefonts/Uni2-VGA16.psf.gz";

HostOptions Options(std::vector<std::string> args) {
  args.insert(args.begin(), "saver");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  HostOptions o;
  std::string error;
  EXPECT_TRUE(ParseHostOptions(int(argv.size()), argv.data(), o, error)) << error;
  return o;
}

std::string Row(const uint8_t* cells, int row) {
  std::string s;
  for (int col = 0; col < 80; ++col) s += static_cast<char>(cells[(row * 80 + col) * 2]);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestFolder("mvx-desktop-");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const char* name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  fs::path dir_;
};

// The glyphs come from the font by way of its Unicode table: box drawing,
// blocks and shades land on their code page 437 codes.
TEST(ConsoleFont, EveryCodePage437CharacterHasItsGlyph) {
  if (!fs::exists(kFont)) GTEST_SKIP() << kFont << " is not installed (package console-setup-linux)";
  auto rows = [](uint8_t code) { return std::vector<uint8_t>(TextGlyph(code), TextGlyph(code) + 16); };
  // The fallback box of a missing glyph.
  std::vector<uint8_t> box(16, 0);
  box[3] = box[12] = 0x7E;
  for (int y = 4; y < 12; ++y) box[y] = 0x42;
  for (int code = 1; code < 256; ++code) {
    if (code == 0x20 || code == 0xFF) continue;
    const auto g = rows(static_cast<uint8_t>(code));
    EXPECT_NE(g, box) << "code " << code;
    EXPECT_NE(g, std::vector<uint8_t>(16, 0)) << "code " << code << " is blank";
  }
  EXPECT_EQ(rows(0xDB), std::vector<uint8_t>(16, 0xFF));   // full block
  EXPECT_EQ(rows(0x20), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(rows(0xFF), std::vector<uint8_t>(16, 0));
  // Single horizontal line: one or two full rows, nothing else.
  int full = 0, other = 0;
  for (uint8_t r : rows(0xC4)) full += r == 0xFF, other += r != 0xFF && r != 0;
  EXPECT_GE(full, 1);
  EXPECT_EQ(other, 0);
  EXPECT_NE(rows('A'), rows('B'));
  EXPECT_EQ(Cp437FromUnicode(0x2550), 0xCD);
  EXPECT_EQ(Cp437FromUnicode(0x00E9), 0x82);
  EXPECT_EQ(Cp437FromUnicode(0x20AC), 0);   // no euro sign in 1981
}

TEST(ShellScreen, IsAMenuWithTheDosLineFreeAtTheBottom) {
  const TextScreen s = ShellTextScreen();
  ASSERT_EQ(s.cells.size(), 4000u);
  EXPECT_EQ(Row(s.cells.data(), 0).substr(0, 9), "  MenuVox");
  EXPECT_NE(Row(s.cells.data(), 3).find(" MenuVox "), std::string::npos);
  EXPECT_NE(Row(s.cells.data(), 12).find("8  Screen saver"), std::string::npos);
  EXPECT_EQ(s.cursor_row, 24);
  EXPECT_EQ(Row(s.cells.data(), 24), "");
  EXPECT_EQ(static_cast<uint8_t>(Row(s.cells.data(), 3)[20]), 0xC9);   // the frame's corner
}

TEST_F(TempDir, TextScreenFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> rows;   // expected first rows
    int cursor;
    std::string error;               // non-empty: must fail with this
  };
  std::string dump(4000, '\0');
  for (int i = 0; i < 2000; ++i) dump[i * 2] = static_cast<char>('A' + i % 26), dump[i * 2 + 1] = 0x1E;
  const std::vector<Case> cases = {
      {"lines with CR LF", "C:\\>ver\r\n\r\nMS-DOS Version 5.00\r\n", {"C:\\>ver", "", "MS-DOS Version 5.00"}, 3, ""},
      {"last line without LF", "one\ntwo", {"one", "two"}, 2, ""},
      {"tabs every 8", "a\tb\t\tc", {"a       b               c"}, 1, ""},
      {"UTF-8 box drawing", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC3\xA9\xE2\x82\xAC", {"\xC9\xCD\xBB \x82?"}, 1, ""},
      // Characters with a glyph are text even where the glyph's code is a control code.
      {"UTF-8 smiley and heart", "\xE2\x98\xBA \xE2\x99\xA5", {"\x01 \x03"}, 1, ""},
      {"code page 437 bytes as they stand", "\xC9\xCD\xBB", {"\xC9\xCD\xBB"}, 1, ""},
      {"DOS end of file", "top\n\x1A garbage \x01", {"top", ""}, 1, ""},
      {"empty", "", {""}, 0, ""},
      {"25 full lines", std::string(25 * 81, 'x'), {}, 24, "line 1 is longer than 80"},
      {"81 characters", std::string(81, 'x'), {}, 0, "line 1 is longer than 80"},
      {"26 lines", std::string(26, '\n') + "x", {}, 0, "more than 25 lines"},
      {"binary", std::string("ab\x01", 3), {}, 0, "control character 01h"},
      {"a screen dump", dump, {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZAB"}, 24, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextScreen s;
    std::string error;
    const bool ok = LoadTextScreen(Write("screen.txt", c.bytes), s, error);
    if (!c.error.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(ok) << error;
    ASSERT_EQ(s.cells.size(), 4000u);
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(Row(s.cells.data(), int(r)), c.rows[r]) << r;
    EXPECT_EQ(s.cursor_row, c.cursor);
    if (c.bytes.size() != 4000) EXPECT_EQ(s.cells[1], 0x07);
    else EXPECT_EQ(s.cells, std::vector<uint8_t>(dump.begin(), dump.end()));
  }
  TextScreen s;
  std::string error;
  EXPECT_FALSE(LoadTextScreen((dir_ / "none.txt").string(), s, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

// Only a regular file is a screen, and only a screen's worth of it is read:
// a folder, a FIFO or /dev/zero (or a link to it) is refused at once.
TEST_F(TempDir, TextScreenIsARegularFileOfAtMostAScreen) {
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero-link");
  const std::string lines = std::string(24, '\n') + "x";
  struct Case {
    std::string path;
    std::string error;   // empty: loads
  };
  const Case cases[] = {
      {(dir_ / "folder").string(), "is not a regular file"},
      {(dir_ / "fifo").string(), "is not a regular file"},
      {"/dev/zero", "is not a regular file"},
      {(dir_ / "zero-link").string(), "is not a regular file"},
      {Write("huge.txt", lines + std::string(1 << 20, '\n')), "larger than a text screen"},
      // A long tail after the DOS end-of-file byte is no text.
      {Write("tail.txt", lines + "\x1A" + std::string(1 << 20, 'y')), ""},
  };
  for (const Case& c : cases) {
    TextScreen s;
    std::string error;
    const bool ok = LoadTextScreen(c.path, s, error);
    EXPECT_EQ(ok, c.error.empty()) << c.path << ": " << error;
    if (!c.error.empty()) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  HostOptions o;
  std::string error;
  const std::string folder = (dir_ / "folder").string();
  const char* argv[] = {"saver", "--text-screen", folder.c_str()};
  EXPECT_FALSE(ParseHostOptions(3, argv, o, error));
  EXPECT_NE(error.find("--text-screen"), std::string::npos) << error;
}

// The opening fade darkens the screen the shell left, without clearing it.
TEST(ShellScreen, TheOpeningFadeDarkensItAndLeavesTheText) {
  Session before(kBloodModule, Options({}));
  const std::vector<uint8_t> start = RawDisplay(before.pc());
  const TextScreen shell = ShellTextScreen();
  ASSERT_EQ(std::vector<uint8_t>(start.begin(), start.begin() + 4000), shell.cells);
  // Raw dumps (cells, then the DAC) during the fade, which takes about a second.
  const fs::path dir = fs::temp_directory_path() / ("mvx-fade-" + std::to_string(getpid()));
  fs::create_directories(dir);
  HostOptions o2 = Options({"--input", "3:key=Escape", "--snapshot", "0.3=" + (dir / "a.bin").string(),
                            "--snapshot", "0.6=" + (dir / "b.bin").string()});
  Session run(kBloodModule, o2);
  ASSERT_EQ(run.Run(), 0);
  std::string e;
  ASSERT_TRUE(run.WriteOutputs(e)) << e;
  auto read = [&](const char* n) {
    std::ifstream f(dir / n, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  };
  const auto a = read("a.bin"), b = read("b.bin");
  fs::remove_all(dir);
  ASSERT_EQ(a.size(), 4768u);
  ASSERT_EQ(b.size(), 4768u);
  EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + 4000), shell.cells);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4000), shell.cells);
  // Colour 1 (the blue of the desk): full, then darker, then darker still, never black yet.
  const int blue_start = start[4000 + 1 * 3 + 2], blue_a = a[4000 + 1 * 3 + 2], blue_b = b[4000 + 1 * 3 + 2];
  EXPECT_EQ(blue_start, 42);
  EXPECT_LT(blue_a, blue_start);
  EXPECT_LT(blue_b, blue_a);
  EXPECT_GT(blue_b, 0);
  for (int i = 0; i < 768; ++i) EXPECT_LE(b[4000 + i], a[4000 + i]) << i;
}

// The adapter message goes to the DOS line under the menu and to stderr.
TEST(ShellScreen, TheAdapterMessageIsReadableOnItAndOnStderr) {
  testing::internal::CaptureStderr();
  Session session(kBabywalkModule, Options({"--adapter", "cga"}));
  EXPECT_EQ(session.Run(), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "This program requires a VGA/MCGA card.\n");
  const uint8_t* text = session.pc().Linear(kVideoText);
  EXPECT_EQ(Row(text, 23), "This program requires a VGA/MCGA card.");
  EXPECT_EQ(text[23 * 160 + 1], 0x07);
  EXPECT_EQ(Row(text, 24), "");
  // The menu moved up one line, as DOS scrolls.
  const TextScreen shell = ShellTextScreen();
  EXPECT_EQ(Row(text, 0), Row(shell.cells.data(), 1));
  EXPECT_EQ(Row(text, 11), Row(shell.cells.data(), 12));
}

TEST_F(TempDir, TextScreenOptionReplacesTheShellsScreen) {
  const std::string file = Write("dos.txt", "C:\\>cd \\menuvox\n\nC:\\MENUVOX>menuvox\n");
  testing::internal::CaptureStderr();
  Session session(kBabywalkModule, Options({"--adapter", "none", "--text-screen", file}));
  EXPECT_EQ(session.Run(), 0);
  testing::internal::GetCapturedStderr();
  const uint8_t* text = session.pc().Linear(kVideoText);
  EXPECT_EQ(Row(text, 0), "C:\\>cd \\menuvox");
  EXPECT_EQ(Row(text, 2), "C:\\MENUVOX>menuvox");
  EXPECT_EQ(Row(text, 3), "This program requires a VGA/MCGA card.");
}

// Under XScreenSaver the desktop is already black: the module starts from a
// black text screen, not the shell's bright menu, unless --text-screen says.
TEST_F(TempDir, HackModeStartsFromABlackTextScreen) {
  const std::string file = Write("dos.txt", "C:\\>menuvox\n");
  struct Case {
    std::vector<std::string> args;
    std::string first_row;   // of the text screen at start
    bool black;              // every cell blank and every colour of the screen black
  };
  const std::vector<Case> cases = {
      {{"--root"}, "", true},
      {{"--window-id", "0x400003"}, "", true},
      {{"--root", "--window-id", "0x400003"}, "", true},
      {{"--root", "--text-screen", file}, "C:\\>menuvox", false},
      {{}, Row(ShellTextScreen().cells.data(), 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    HostOptions o = Options(c.args);
    if (WantsHackWindow(o)) UseHackDefaults(o);
    Session session(kBloodModule, o);
    const std::vector<uint8_t> raw = RawDisplay(session.pc());
    ASSERT_EQ(raw.size(), 4768u);
    EXPECT_EQ(Row(raw.data(), 0), c.first_row);
    bool black = true;
    for (int i = 0; i < 2000; ++i) {
      const uint8_t glyph = raw[i * 2], background = raw[i * 2 + 1] >> 4;
      black = black && glyph == ' ' && raw[4000 + background * 3] == 0;
    }
    EXPECT_EQ(black, c.black);
  }
}

// XScreenSaver's SIGTERM can come at any moment, also during the opening
// fade, before the FLI player hooks the keyboard: the stop must still end the
// module normally and soon.
class StopAt : public Session {
 public:
  StopAt(const ModuleInfo& m, const HostOptions& o, uint64_t at) : Session(m, o), at_(at) {}
  void Service(Pc& pc) override {
    if (pc.now >= at_) RequestStop();
    Session::Service(pc);
  }

 private:
  uint64_t at_;
};

TEST(StopRequest, EndsAModuleNormallyWhereverItComes) {
  for (double seconds : {0.3, 2.0, 5.0}) {
    SCOPED_TRACE(seconds);
    StopAt session(kShelllogoModule, Options({"--drive", std::string("C=") + MVX_SAMPLE_DIR, "--time", "12:00"}),
                   static_cast<uint64_t>(seconds * kPitHz));
    EXPECT_EQ(session.Run(), 0);
    EXPECT_LT(session.report().virtual_seconds, seconds + 3);
    EXPECT_EQ(session.report().video_mode, 3);
  }
}

}  // namespace
