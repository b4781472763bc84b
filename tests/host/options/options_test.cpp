/*
 * Feeds argument lists to the host's option parser and checks either the options it fills in or
 * the wording of its error. Parse puts a program name in front and returns success, options and
 * error together, so a failed assertion can print the message. Accepted and refused command lines
 * sit in two tables, and several limits met in the first, such as 16 and 640, are passed by one in
 * the second. The other tests look closer at key codes, rounding of times, the order of script
 * events, snapshots and the help text. The tests share no state and need no order.
 */
#include "host/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Kind = ScriptEvent::Kind;
// Clocks per second of the PIT, despite the look of the name. Event and snapshot times are
// compared in this unit, so an event at 2 seconds is expected at 2386364.
constexpr uint64_t kHz = 1193182;

// Outcome of one parser call. The error text is kept even where success is expected, because the
// assertions print it when a good line is refused.
struct Parsed {
  bool ok = false;
  HostOptions options;
  std::string error;
};

// Takes the arguments without a program name. The list is passed by value so that the name can be
// put in front without touching the caller's table. The pointer array has no null entry at its
// end, so the count passed along is its one bound.
Parsed Parse(std::vector<std::string> args) {
  // Must come before the pointers are collected: inserting moves the strings, and pointers taken
  // from them earlier could dangle.
  args.insert(args.begin(), "saver");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  Parsed p;
  p.ok = ParseHostOptions(int(argv.size()), argv.data(), p.options, p.error);
  return p;
}

// Builds the label shown when a table case fails, for example "--scale 3". Arguments are not
// quoted, so an empty one or one with spaces can't be told apart in the label.
std::string Join(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

// An accepted command line with the checks to make on its options. The check runs after the parse
// has succeeded, so it need not look at success itself.
struct GoodCase {
  std::vector<std::string> args;
  // A std::function and not a plain function pointer, because the drive case captures the current
  // folder.
  std::function<void(const HostOptions&)> check;
};

// The optional fields must be empty here, not zero: "--heap 0" is a valid request and has to stay
// distinct from no --heap at all.
TEST(HostOptions, DefaultsWithoutArguments) {
  Parsed p = Parse({});
  ASSERT_TRUE(p.ok) << p.error;
  const HostOptions& o = p.options;
  EXPECT_FALSE(o.headless);
  EXPECT_EQ(o.scale, 0);
  EXPECT_EQ(o.speed, 1.0);
  EXPECT_EQ(o.adapter, "vga");
  EXPECT_EQ(o.mouse_buttons, 2);
  EXPECT_FALSE(o.timeout.has_value());
  EXPECT_FALSE(o.heap_kb.has_value());
  EXPECT_FALSE(o.time_hundredths.has_value());
  EXPECT_TRUE(o.input.empty());
  EXPECT_TRUE(o.dos_args.empty());
  EXPECT_TRUE(o.cwd.empty());
}

TEST(HostOptions, GoodCommandLines) {
  // A --drive must name an existing folder, and the current one exists wherever the test is run.
  const std::string here = std::filesystem::current_path().string();
  const std::vector<GoodCase> cases = {
      {{"--headless", "--fullscreen", "--smooth"},
       [](const HostOptions& o) { EXPECT_TRUE(o.headless && o.fullscreen && o.smooth); }},
      {{"--scale", "3"}, [](const HostOptions& o) { EXPECT_EQ(o.scale, 3); }},
      {{"--scale=16"}, [](const HostOptions& o) { EXPECT_EQ(o.scale, 16); }},
      // Without a number: fit the screen; what follows is not taken as its value.
      {{"--scale", "3", "--scale"}, [](const HostOptions& o) { EXPECT_EQ(o.scale, 0); }},
      {{"--scale", "--headless"}, [](const HostOptions& o) { EXPECT_EQ(o.scale, 0); EXPECT_TRUE(o.headless); }},
      {{"--scale", "/H"},
       [](const HostOptions& o) {
         // The word after --scale is no number, so the scale falls back to 0 and "/H" must turn up
         // among the DOS arguments instead of being lost.
         EXPECT_EQ(o.scale, 0);
         EXPECT_EQ(o.dos_args, std::vector<std::string>{"/H"});
       }},
      {{"--speed", "0.5"}, [](const HostOptions& o) { EXPECT_EQ(o.speed, 0.5); }},
      {{"--speed=100"}, [](const HostOptions& o) { EXPECT_EQ(o.speed, 100.0); }},
      {{"--timeout", "2.5"}, [](const HostOptions& o) { EXPECT_EQ(o.timeout, 2.5); }},
      {{"--adapter", "EGA64"}, [](const HostOptions& o) { EXPECT_EQ(o.adapter, "ega64"); }},
      {{"--adapter=none"}, [](const HostOptions& o) { EXPECT_EQ(o.adapter, "none"); }},
      {{"--adapter=pc3270"}, [](const HostOptions& o) { EXPECT_EQ(o.adapter, "pc3270"); }},
      {{"--no-mouse"}, [](const HostOptions& o) { EXPECT_TRUE(o.no_mouse); }},
      {{"--mouse-fails", "--mouse-buttons", "3"},
       [](const HostOptions& o) {
         EXPECT_TRUE(o.mouse_fails);
         // A button count goes together with --mouse-fails; it is --no-mouse that the bad table
         // refuses beside it.
         EXPECT_EQ(o.mouse_buttons, 3);
       }},
      {{"--heap", "0"}, [](const HostOptions& o) { EXPECT_EQ(o.heap_kb, 0u); }},
      {{"--heap=640"}, [](const HostOptions& o) { EXPECT_EQ(o.heap_kb, 640u); }},
      {{"--time", "12:34:56.78"},
       [](const HostOptions& o) { EXPECT_EQ(o.time_hundredths, ((12 * 60 + 34) * 60 + 56) * 100 + 78u); }},
      {{"--time=23:59:59.99"}, [](const HostOptions& o) { EXPECT_EQ(o.time_hundredths, 8639999u); }},
      {{"--time", "7:05"}, [](const HostOptions& o) { EXPECT_EQ(o.time_hundredths, (7 * 60 + 5) * 6000u); }},
      {{"--time", "00:00:30"}, [](const HostOptions& o) { EXPECT_EQ(o.time_hundredths, 3000u); }},
      {{"--time", "00:00:01.5"}, [](const HostOptions& o) { EXPECT_EQ(o.time_hundredths, 150u); }},
      {{"--drive", "d=" + here},
       [here](const HostOptions& o) {
         // A fatal assertion in a lambda leaves just the lambda. It keeps the index below from
         // reading an empty vector, and the table loop still goes on to the next case.
         ASSERT_EQ(o.drives.size(), 1u);
         // The drive letter is upper-cased, "d=" giving 'D', while the host folder keeps its
         // spelling.
         EXPECT_EQ(o.drives[0].first, 'D');
         EXPECT_EQ(o.drives[0].second, here);
       }},
      {{"--cwd", "c:/savers/fli"}, [](const HostOptions& o) { EXPECT_EQ(o.cwd, "C:\\SAVERS\\FLI"); }},
      {{"--cwd=\\GAMES\\"}, [](const HostOptions& o) { EXPECT_EQ(o.cwd, "C:\\GAMES"); }},
      {{"--cwd", "C:\\"}, [](const HostOptions& o) { EXPECT_EQ(o.cwd, "C:\\"); }},
      {{"--drive=E=" + here, "--cwd", "E:\\MVX.DAT"}, [](const HostOptions& o) { EXPECT_EQ(o.cwd, "E:\\MVX.DAT"); }},
      {{"--env", "path=C:\\MVX;C:\\DOS", "--env=EMPTY="},
       [](const HostOptions& o) {
         // Both spellings of the option add to one list in the order given. Names are upper-cased,
         // "path" becoming "PATH", and values are left as written.
         ASSERT_EQ(o.env.size(), 2u);
         EXPECT_EQ(o.env[0].first, "PATH");
         EXPECT_EQ(o.env[0].second, "C:\\MVX;C:\\DOS");
         EXPECT_EQ(o.env[1].first, "EMPTY");
         // An empty value is kept as an entry of its own; it does not drop the variable.
         EXPECT_EQ(o.env[1].second, "");
       }},
      {{"--env", "X=a=b"},
       [](const HostOptions& o) {
         ASSERT_EQ(o.env.size(), 1u);
         // The first '=' ends the name, so later ones belong to the value: "X=a=b" is X with
         // "a=b".
         EXPECT_EQ(o.env[0].second, "a=b");
       }},
      {{"--record", "run.gif", "--report=run.json"},
       [](const HostOptions& o) {
         EXPECT_EQ(o.record, std::vector<std::string>{"run.gif"});
         // Zero stands for no --record-scale given. It can't be confused with a user's value,
         // since "--record-scale 0" is refused.
         EXPECT_EQ(o.record_scale, 0);
         EXPECT_EQ(o.report, "run.json");
       }},
      // Repeatable options collect, a repeated switch is harmless, extensions in any case.
      {{"--input", "1:key=A", "--input", "2:key=B", "--headless", "--headless", "--record", "RUN.GIF"},
       [](const HostOptions& o) {
         // Events of separate --input options end up in a single list.
         EXPECT_EQ(o.input.size(), 2u);
         EXPECT_TRUE(o.headless);
         EXPECT_EQ(o.record, std::vector<std::string>{"RUN.GIF"});
       }},
      // One run recorded into several files, in the order given; the case of the extension is free.
      {{"--record", "run.gif", "--record=run.MP4", "--record", "run.webm", "--record-scale", "4"},
       [](const HostOptions& o) {
         // Case is ignored when the extension is judged, but the file name is stored as typed.
         EXPECT_EQ(o.record, (std::vector<std::string>{"run.gif", "run.MP4", "run.webm"}));
         EXPECT_EQ(o.record_scale, 4);
       }},
      {{"--help"}, [](const HostOptions& o) { EXPECT_TRUE(o.help); }},
      {{"--version"}, [](const HostOptions& o) { EXPECT_TRUE(o.version); }},
      // The DOS command line keeps its order around host options; after "--" nothing is ours.
      {{"/H", "--headless", "file.pcx", "-x", "--", "--scale", "x"},
       [](const HostOptions& o) {
         EXPECT_TRUE(o.headless);
         // Zero alone proves little, as a --scale without a number gives 0 too. The DOS arguments
         // below show that the option was passed through unread.
         EXPECT_EQ(o.scale, 0);
         EXPECT_EQ(o.dos_args, (std::vector<std::string>{"/H", "file.pcx", "-x", "--scale", "x"}));
       }},
      {{"--", "--"}, [](const HostOptions& o) { EXPECT_EQ(o.dos_args, std::vector<std::string>{"--"}); }},
      // XScreenSaver's ways of naming the window, with one dash or two.
      {{"-root"}, [](const HostOptions& o) { EXPECT_TRUE(o.root); EXPECT_TRUE(o.dos_args.empty()); }},
      {{"--root"}, [](const HostOptions& o) { EXPECT_TRUE(o.root); }},
      {{"-window-id", "0x2a00007"}, [](const HostOptions& o) { EXPECT_EQ(o.window_id, 0x2a00007u); }},
      {{"-window-id=0X1f"}, [](const HostOptions& o) { EXPECT_EQ(o.window_id, 0x1Fu); }},
      {{"--window-id", "44040199"}, [](const HostOptions& o) { EXPECT_EQ(o.window_id, 44040199u); }},
      {{"--", "-root", "-window-id"},
       [](const HostOptions& o) {
         // The single-dash window options are also left alone after "--", and "-window-id" without
         // a value is then no error.
         EXPECT_FALSE(o.root);
         EXPECT_FALSE(o.window_id.has_value());
         EXPECT_EQ(o.dos_args, (std::vector<std::string>{"-root", "-window-id"}));
       }},
      {{"-rooted"}, [](const HostOptions& o) { EXPECT_EQ(o.dos_args, std::vector<std::string>{"-rooted"}); }},
      // The settings dialog's preview adds -window-id to our --root command: the id wins,
      // whichever comes first.
      {{"--root", "--drive=C=.", "-window-id", "0x600003"},
       [](const HostOptions& o) {
         EXPECT_EQ(o.window_id, 0x600003u);
         // The root flag is cleared and not just outranked, so code that reads the options finds
         // one window target, not two.
         EXPECT_FALSE(o.root);
         // Both "-window-id" and its number are consumed; neither may leak into the DOS command
         // line.
         EXPECT_TRUE(o.dos_args.empty());
       }},
      {{"-window-id", "5", "-root"},
       [](const HostOptions& o) {
         EXPECT_EQ(o.window_id, 5u);
         // Here the id is read first, so the later -root must not set the flag again.
         EXPECT_FALSE(o.root);
       }},
      // A later value wins for plain options.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.args));
    Parsed p = Parse(c.args);
    // Ends the whole test at the first refused line, because checks on half-filled options would
    // only add noise.
    ASSERT_TRUE(p.ok) << p.error;
    c.check(p.options);
  }
}

// Eight 8.3 directories: 71 characters after "C:\".
std::string LongCwd() {
  // Each directory is a legal eight-letter name, which leaves the total length as the reason to
  // refuse it. Eight times nine characters, less the first backslash, is 71; seven directories
  // would give 62 and stay within 63.
  std::string p = "C:";
  for (int i = 0; i < 8; ++i) p += "\\ABCDEFGH";
  return p;
}

// A command line that must be refused, with two pieces of the message that must be present. The
// rest of the wording is free to change.
struct BadCase {
  std::vector<std::string> args;
  // Written with two dashes and without the colon. The message uses this form even if the user
  // typed one dash, as with "-window-id".
  std::string option;  // the message starts with it
  // The quotes are part of the text to find, so '0' is not satisfied by a message that quotes
  // '10'. Some cases hold a phrase instead, such as "given twice".
  std::string value;   // and quotes this part of the input ("" = nothing to quote)
};

TEST(HostOptions, BadCommandLinesNameTheOptionAndValue) {
  // The quoted part shows how far parsing got. A malformed "C=" is quoted whole, but a well-formed
  // drive with a missing folder quotes just the folder. In the same way a script event quotes its
  // time, its kind or its key, whichever failed. Numbers one past a limit, such as 17, 641 and
  // 4294967296, guard the upper ends.
  const std::vector<BadCase> cases = {
      {{"--scale=0"}, "--scale", "'0'"},
      {{"--scale=17"}, "--scale", "'17'"},
      {{"--scale=-2"}, "--scale", "'-2'"},
      {{"--scale=2.5"}, "--scale", "'2.5'"},
      {{"--scale", "20"}, "--scale", "'20'"},
      {{"--scale="}, "--scale", "''"},
      {{"--speed", "0"}, "--speed", "'0'"},
      {{"--speed", "101"}, "--speed", "'101'"},
      {{"--speed", "nan"}, "--speed", "'nan'"},
      {{"--speed", "inf"}, "--speed", "'inf'"},
      {{"--speed", "1x"}, "--speed", "'1x'"},
      {{"--timeout", "0"}, "--timeout", "'0'"},
      {{"--timeout", "-1"}, "--timeout", "'-1'"},
      {{"--timeout", "1e3"}, "--timeout", "'1e3'"},
      {{"--timeout", "1000001"}, "--timeout", "'1000001'"},
      {{"--adapter", "svga"}, "--adapter", "'svga'"},
      {{"--mouse-buttons", "4"}, "--mouse-buttons", "'4'"},
      {{"--mouse-buttons", "0"}, "--mouse-buttons", "'0'"},
      {{"--heap", "641"}, "--heap", "'641'"},
      {{"--heap", "12k"}, "--heap", "'12k'"},
      {{"--time", "24:00"}, "--time", "'24:00'"},
      {{"--time", "12:60"}, "--time", "'12:60'"},
      {{"--time", "12:00:60"}, "--time", "'12:00:60'"},
      {{"--time", "12:00:00.123"}, "--time", "'12:00:00.123'"},
      {{"--time", "12"}, "--time", "'12'"},
      {{"--time", "12:5"}, "--time", "'12:5'"},
      {{"--time", "12:00:00."}, "--time", "'12:00:00.'"},
      {{"--drive", "CC=/tmp"}, "--drive", "'CC=/tmp'"},
      {{"--drive", "1=/tmp"}, "--drive", "'1=/tmp'"},
      {{"--drive", "C="}, "--drive", "'C='"},
      {{"--drive", "C=/no/such/dir/anywhere"}, "--drive", "'/no/such/dir/anywhere'"},
      {{"--drive", "C=.", "--drive=c=."}, "--drive", "C: given twice"},
      {{"--cwd", "C:\\TOOLONGNAME"}, "--cwd", "'C:\\TOOLONGNAME'"},
      {{"--cwd", "C:\\A\\\\B"}, "--cwd", "'C:\\A\\\\B'"},
      {{"--cwd", "C:\\A.BCDE"}, "--cwd", "'C:\\A.BCDE'"},
      {{"--cwd", "C:\\..\\X"}, "--cwd", "'C:\\..\\X'"},
      {{"--cwd", "C:\\A*B"}, "--cwd", "'C:\\A*B'"},
      {{"--cwd", "1:\\X"}, "--cwd", "'1:\\X'"},
      {{"--cwd", "D:\\X"}, "--cwd", "'D:\\X'"},
      {{"--cwd", LongCwd()}, "--cwd", "longer than 63"},
      {{"--env", "=x"}, "--env", "'=x'"},
      {{"--env", "novalue"}, "--env", "'novalue'"},
      {{"--env", "A=1", "--env", "a=2"}, "--env", "A given twice"},
      // A single-value option given twice is an error, as a repeated drive is.
      {{"--heap", "640", "--heap", "1"}, "--heap", "given twice"},
      {{"--timeout=1", "--timeout", "2"}, "--timeout", "given twice"},
      {{"--report", "a.json", "--report", "b.json"}, "--report", "given twice"},
      {{"--record", "a.gif", "--record=a.gif"}, "--record", "given twice"},
      {{"--adapter", "vga", "--adapter", "vga"}, "--adapter", "given twice"},
      {{"--scale", "2", "--scale", "3"}, "--scale", "given twice"},
      {{"--time", "12:00", "--time", "13:00"}, "--time", "given twice"},
      {{"--cwd", "C:\\", "--cwd", "C:\\"}, "--cwd", "given twice"},
      {{"--record", "run.png"}, "--record", "'run.png'"},
      {{"--record", "run"}, "--record", "'run'"},
      {{"--snapshot", "exit=shot"}, "--snapshot", "'shot'"},
      {{"--record", ""}, "--record", "''"},
      {{"--record", "/no/such/dir/run.gif"}, "--record", "'/no/such/dir'"},
      {{"--record", "run.avi"}, "--record", ".gif, .mp4 or .webm, got 'run.avi'"},
      {{"--record", "mp4"}, "--record", "'mp4'"},
      {{"--record", "run.mp4", "--record", "./run.mp4"}, "--record", "'./run.mp4' given twice"},
      {{"--record-scale", "0"}, "--record-scale", "'0'"},
      {{"--record-scale", "7"}, "--record-scale", "from 1 to 6"},
      {{"--record-scale", "2x"}, "--record-scale", "'2x'"},
      {{"--report", "."}, "--report", "'.'"},
      {{"--headless=1"}, "--headless", "'1'"},
      {{"--frobnicate"}, "--frobnicate", "unknown"},
      {{"--scales", "2"}, "--scales", "unknown"},
      {{"--no-mouse", "--mouse-fails"}, "--mouse-fails", "--no-mouse"},
      {{"--snapshot", "1.0"}, "--snapshot", "'1.0'"},
      {{"--snapshot", "1.0=shot.jpg"}, "--snapshot", "'shot.jpg'"},
      {{"--snapshot", "soon=shot.png"}, "--snapshot", "'soon=shot.png'"},
      {{"--snapshot", "poll:0=shot.png"}, "--snapshot", "'poll:0'"},
      {{"--snapshot", "poll:x=shot.png"}, "--snapshot", "'poll:x'"},
      {{"--snapshot", "poll:4294967296=shot.png"}, "--snapshot", "'poll:4294967296'"},
      {{"--snapshot", "-1=shot.png"}, "--snapshot", "'-1=shot.png'"},
      {{"--snapshot", "exit=/no/such/dir/x.png"}, "--snapshot", "'/no/such/dir'"},
      {{"--input", "1:key=Foo"}, "--input", "'Foo'"},
      {{"--input", "1:key=F11"}, "--input", "'F11'"},
      {{"--input", "1:key=F0"}, "--input", "'F0'"},
      {{"--input", "1:key="}, "--input", "''"},
      {{"--input", "1:key=0x001B"}, "--input", "'0x001B'"},
      {{"--input", "1:key=0x8D00"}, "--input", "'0x8D00'"},
      {{"--input", "1:key=0x1011B"}, "--input", "'0x1011B'"},
      {{"--input", "1:key=0xZZ1B"}, "--input", "'0xZZ1B'"},
      {{"--input", "key=A"}, "--input", "'key=A'"},
      {{"--input", "x:key=A"}, "--input", "'x'"},
      {{"--input", "-1:key=A"}, "--input", "'-1'"},
      {{"--input", "0.1234567891:key=A"}, "--input", "'0.1234567891'"},
      {{"--input", "1:press=A"}, "--input", "'press'"},
      {{"--input", "1:key"}, "--input", "'1:key'"},
      {{"--input", "1:mouse=move:1"}, "--input", "'move:1'"},
      {{"--input", "1:mouse=move:1:40000"}, "--input", "'move:1:40000'"},
      {{"--input", "1:mouse=move:a:b"}, "--input", "'move:a:b'"},
      {{"--input", "1:mouse=down:centre"}, "--input", "'down:centre'"},
      {{"--input", "1:mouse=down"}, "--input", "'down'"},
      {{"--input", "1:mouse=wheel:1"}, "--input", "'wheel:1'"},
      {{"--input", "1:key=A,,2:key=B"}, "--input", "empty event"},
      {{"--input", "1:key=A,"}, "--input", "empty event"},
      {{"--input", ""}, "--input", "empty event"},
      {{"-window-id", "0"}, "--window-id", "'0'"},
      {{"-window-id", "0x"}, "--window-id", "'0x'"},
      {{"--window-id", "0x2000000000"}, "--window-id", "'0x2000000000'"},
      {{"--window-id", "12ab"}, "--window-id", "'12ab'"},
      {{"-window-id"}, "--window-id", "missing value"},
      {{"-root", "--headless"}, "--root", "--headless"},
      {{"--window-id=5", "--fullscreen"}, "--window-id", "--fullscreen"},
      {{"--text-screen", "/no/such/screen.txt"}, "--text-screen", "'/no/such/screen.txt'"},
  };
  // The checks here are not fatal, so one wrong message does not hide the cases after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.args));
    Parsed p = Parse(c.args);
    EXPECT_FALSE(p.ok);
    // Searching backwards from position 0 can match at the very start or not at all, which makes
    // this a prefix test. The colon stops "--scale" from being satisfied by a message about
    // "--scales" or "--record" by one about "--record-scale".
    EXPECT_EQ(p.error.rfind(c.option + ":", 0), 0u) << p.error;
    EXPECT_NE(p.error.find(c.value), std::string::npos) << p.error;
    // The message brings no line break of its own; the program tests count on one line on stderr.
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
  }
}

// Key names are matched without regard to case: "Escape" and "escape" both give 0x01. The digit
// codes follow the keyboard row, where 1 comes first with 0x02 and 0 comes last with 0x0B, so they
// can't be computed from the digit's value. F1 to F10 run from 0x3B to 0x44.
TEST(HostOptions, KeyNamesGiveSetOneMakeCodes) {
  const struct {
    const char* name;
    uint8_t scan;
  } keys[] = {
      {"Escape", 0x01}, {"escape", 0x01}, {"Enter", 0x1C}, {"SPACE", 0x39}, {"A", 0x1E},
      {"a", 0x1E},      {"Q", 0x10},      {"P", 0x19},     {"L", 0x26},     {"Z", 0x2C},
      {"M", 0x32},      {"1", 0x02},      {"9", 0x0A},     {"0", 0x0B},     {"F1", 0x3B},
      {"f9", 0x43},     {"F10", 0x44},    {"Up", 0x48},    {"Down", 0x50},  {"Left", 0x4B},
      {"Right", 0x4D},  {"LShift", 0x2A}, {"RShift", 0x36}, {"Ctrl", 0x1D}, {"Alt", 0x38},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    Parsed p = Parse({"--input", std::string("1:key=") + k.name});
    ASSERT_TRUE(p.ok) << p.error;
    // Fatal, because the lines below index the first event.
    ASSERT_EQ(p.options.input.size(), 1u);
    EXPECT_EQ(p.options.input[0].kind, Kind::KeyPress);
    EXPECT_EQ(p.options.input[0].scan, k.scan);
    // A key given by name carries no word. Zero marks that, and a word written with a zero high
    // byte, such as 0x001B, is refused.
    EXPECT_EQ(p.options.input[0].word, 0);
  }
}

// A key may also be given as a 16-bit word. The scan code is its high byte: 0x1C0D shifted right
// by eight is 0x1C. The bad table refuses words whose high byte is zero or 0x8D, and those with
// more than four digits.
TEST(HostOptions, KeyWordsKeepTheWordAndTakeTheirScanFromTheHighByte) {
  // The times rise, so sorting leaves the events at the index they were written at. The second
  // word also checks that prefix and digits may be in either case.
  Parsed p = Parse({"--input", "0:key=0x011B,1:keydown=0X1c0d,2:keyup=0x3920"});
  ASSERT_TRUE(p.ok) << p.error;
  const auto& in = p.options.input;
  ASSERT_EQ(in.size(), 3u);
  EXPECT_EQ(in[0].kind, Kind::KeyPress);
  EXPECT_EQ(in[0].word, 0x011B);
  EXPECT_EQ(in[0].scan, 0x01);
  EXPECT_EQ(in[1].kind, Kind::KeyDown);
  EXPECT_EQ(in[1].word, 0x1C0D);
  EXPECT_EQ(in[1].scan, 0x1C);
  EXPECT_EQ(in[2].kind, Kind::KeyUp);
  EXPECT_EQ(in[2].word, 0x3920);
  EXPECT_EQ(in[2].scan, 0x39);
}

// One script tries the lower end of the movement range, an explicit plus sign, a space after a
// comma and mixed case. The four events share one time, so their written order must survive the
// sort.
TEST(HostOptions, MouseEvents) {
  Parsed p = Parse({"--input", "1:mouse=move:-32768:+7, 1:MOUSE=DOWN:Right,1:mouse=up:middle,1:mouse=down:left"});
  ASSERT_TRUE(p.ok) << p.error;
  const auto& in = p.options.input;
  ASSERT_EQ(in.size(), 4u);
  EXPECT_EQ(in[0].kind, Kind::MouseMove);
  // The smallest 16-bit value must pass unclipped; 40000, which does not fit, is refused
  // elsewhere.
  EXPECT_EQ(in[0].dx, -32768);
  EXPECT_EQ(in[0].dy, 7);
  EXPECT_EQ(in[1].kind, Kind::MouseDown);
  // Buttons are numbered left 0, right 1, middle 2, so the middle one does not sit between the
  // others.
  EXPECT_EQ(in[1].button, 1);
  EXPECT_EQ(in[2].kind, Kind::MouseUp);
  EXPECT_EQ(in[2].button, 2);
  EXPECT_EQ(in[3].kind, Kind::MouseDown);
  EXPECT_EQ(in[3].button, 0);
}

TEST(HostOptions, TimesRoundToTheNearestPitClock) {
  const struct {
    const char* t;
    // Needs 64 bits: 1000000 seconds are 1193182000000 clocks, far past the 32-bit range.
    uint64_t clocks;
  } cases[] = {
      {"0", 0},
      {"0.0", 0},
      {"1", kHz},
      {"1.", kHz},
      {".5", 596591},              // exactly half of 1193182
      {"0.25", 298296},            // 298295.5 rounds up
      {"0.1", 119318},             // 119318.2
      {"0.0000004", 0},            // 0.477 clocks
      {"0.0000005", 1},            // 0.597 clocks
      {"0.000000838", 1},          // 0.99989
      {"2.000000001", 2 * kHz},    // 0.0012 clocks more
      {"123.456789", 147306418},    // 147306418.41
      {"1000000", 1000000 * kHz},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    // The same text goes through both options, so an event and a snapshot given for one time must
    // land on the same clock.
    Parsed p = Parse({"--input", std::string(c.t) + ":key=A", "--snapshot", std::string(c.t) + "=a.png"});
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.options.input.size(), 1u);
    EXPECT_EQ(p.options.input[0].at, c.clocks);
    ASSERT_EQ(p.options.snapshots.size(), 1u);
    EXPECT_EQ(p.options.snapshots[0].when, SnapshotRequest::When::Time);
    EXPECT_EQ(p.options.snapshots[0].at, c.clocks);
  }
}

// Six events from two options are merged by time. Ties keep the order of the command line, which
// matters for a key held down before another is pressed at the same moment.
TEST(HostOptions, ScriptEventsAreSortedByTimeKeepingTheGivenOrderOfEqualTimes) {
  // The --headless in between must not split the script or restart the order.
  Parsed p = Parse({"--input", "2:key=B,0:keydown=LShift,1:key=C", "--headless",
                    "--input=0:key=D,1.0:mouse=move:1:2,0:mouse=down:left"});
  ASSERT_TRUE(p.ok) << p.error;
  const auto& in = p.options.input;
  ASSERT_EQ(in.size(), 6u);
  // T = 0 events stay at 0 and in the order given, across --input options.
  EXPECT_EQ(in[0].at, 0u);
  // LShift was the second event written but the first at time 0, so it leads; D and the mouse
  // button follow from the second option.
  EXPECT_EQ(in[0].kind, Kind::KeyDown);
  EXPECT_EQ(in[0].scan, 0x2A);
  EXPECT_EQ(in[1].at, 0u);
  EXPECT_EQ(in[1].scan, 0x20);  // D
  EXPECT_EQ(in[2].at, 0u);
  EXPECT_EQ(in[2].kind, Kind::MouseDown);
  // C was given at "1" and the mouse move at "1.0". Both are the same clock, so the spelling of a
  // time has no say in the order.
  EXPECT_EQ(in[3].at, kHz);
  EXPECT_EQ(in[3].scan, 0x2E);  // C
  EXPECT_EQ(in[4].at, kHz);
  EXPECT_EQ(in[4].kind, Kind::MouseMove);
  // Written first, B still comes last because its time is the latest.
  EXPECT_EQ(in[5].at, 2 * kHz);
  EXPECT_EQ(in[5].scan, 0x30);  // B
}

TEST(HostOptions, ManyEventsAtFewTimesKeepTheirOrder) {
  // Enough events that a sort which is not stable shows it.
  std::string script;
  // The movement doubles as a serial number: it is the index of the event in the script, so a swap
  // of two events at one time becomes visible.
  std::vector<std::pair<uint64_t, int16_t>> expected;  // (time, dx) in the order given
  for (int i = 0; i < 60; ++i) {
    // Cycles through 0, 1, 2, since 7 leaves remainder 1 when divided by 3. Sixty events thus give
    // twenty at each time, fully interleaved.
    int t = (i * 7) % 3;
    // The comma is left out before the first event, because an empty event is an error.
    script += (i ? "," : "") + std::to_string(t) + ":mouse=move:" + std::to_string(i) + ":0";
    expected.emplace_back(uint64_t(t) * kHz, int16_t(i));
  }
  // The comparison looks at the time and nothing else. Comparing whole pairs would sort by
  // movement as well and no longer describe the order given. The result starts with 0, 3, 6 and so
  // on up to 57, then 1, 4, 7.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Parsed p = Parse({"--input", script});
  ASSERT_TRUE(p.ok) << p.error;
  // Fatal, so the loop can't run past the end of a shorter list.
  ASSERT_EQ(p.options.input.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(p.options.input[i].at, expected[i].first) << i;
    EXPECT_EQ(p.options.input[i].dx, expected[i].second) << i;
  }
}

// Unlike script events, snapshots are not sorted: the one for the exit stays first although the
// one at half a second comes due earlier. The format follows the extension, in either case.
TEST(HostOptions, SnapshotsKeepTheirOrderAndKind) {
  Parsed p = Parse({"--snapshot", "exit=end.PNG", "--snapshot=poll:57=frame.bin", "--snapshot", "0.5=half.png",
                    "--snapshot", "poll:4294967295=last.bin"});
  ASSERT_TRUE(p.ok) << p.error;
  const auto& s = p.options.snapshots;
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].when, SnapshotRequest::When::Exit);
  EXPECT_EQ(s[0].file, "end.PNG");
  EXPECT_TRUE(s[0].png);
  // In "--snapshot=poll:57=frame.bin" the first '=' ends the option name and the second one parts
  // the moment from the file.
  EXPECT_EQ(s[1].when, SnapshotRequest::When::Poll);
  EXPECT_EQ(s[1].poll, 57u);
  EXPECT_EQ(s[1].file, "frame.bin");
  EXPECT_FALSE(s[1].png);
  EXPECT_EQ(s[2].when, SnapshotRequest::When::Time);
  EXPECT_EQ(s[2].at, 596591u);
  EXPECT_TRUE(s[2].png);
  // The largest 32-bit count is accepted; the bad table refuses the next number.
  EXPECT_EQ(s[3].poll, 4294967295u);
}

TEST(HostOptions, HelpListsEveryOptionOnItsOwnLine) {
  // The program name is passed in, and the usage line must begin with it.
  const std::string help = HostOptionsHelp("blood");
  EXPECT_EQ(help.rfind("usage: blood ", 0), 0u);
  for (const char* opt : {"--headless", "--fullscreen", "--scale [N]", "--smooth", "--speed X", "--input SCRIPT",
                          "--snapshot WHEN=FILE", "--record FILE", "--record-scale N", "--report", "--timeout S", "--adapter KIND",
                          "--no-mouse", "--mouse-fails", "--mouse-buttons N", "--heap KB", "--time",
                          "--drive C=DIR", "--cwd DOSPATH", "--env NAME=VALUE", "--help", "--version"}) {
    SCOPED_TRACE(opt);
    // The leading line break and two spaces require the option to open a line; a mention in the
    // middle of another description does not count.
    size_t at = help.find(std::string("\n  ") + opt);
    ASSERT_NE(at, std::string::npos);
    // Every option named in the help is accepted by the parser.
    std::string name = std::string(opt).substr(0, std::string(opt).find(' '));
    // The name is cut at its first space, "--scale [N]" giving "--scale"; without a space the
    // whole text is the name. The "x" serves as a value for options that need one.
    Parsed p = Parse({name, "x"});
    // Other errors are allowed, since "x" is no valid number for --speed, for instance. The test
    // asks just whether the name is known.
    EXPECT_EQ(p.error.find("unknown"), std::string::npos) << p.error;
  }
}

}  // namespace
