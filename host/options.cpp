/*
 * Turns the program's arguments into a HostOptions, or into a single error message that names the
 * option at fault. ParseHostOptions walks the arguments, finds each option's row in kOptions,
 * fetches its value and passes both to Apply, which checks the value and stores it; what is not a
 * host option is collected for the DOS program. The small parsers either return a bool and fill an
 * out parameter, or return a string that is empty on success. Rules that tie several options
 * together are checked after the walk, because options may come in any order. The same table also
 * feeds the help text, so a new option needs a row there, an Opt value and a case in Apply.
 */
#include "host/options.h"

#include "platform/pc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>

namespace {

// Applies to every time given in seconds: script events, timed snapshots and the timeout.
constexpr uint64_t kMaxSeconds = 1000000;  // far beyond any run; keeps clock arithmetic exact
// Nine digits also keep the fraction below 10^9, so multiplying it by the clock rate in
// ParseSeconds stays far inside 64 bits.
constexpr int kMaxFractionDigits = 9;      // 1 ns steps are finer than one PIT clock
constexpr double kMinSpeed = 0.01, kMaxSpeed = 100.0;
constexpr int kMaxScale = 16;
constexpr uint32_t kMaxHeapKb = 640;  // conventional memory
// INT 21h 47h hands the current directory back in a 64-byte buffer, NUL included.
constexpr size_t kMaxCwdChars = 63;

using Sv = std::string_view;

// ASCII only and independent of the locale: bytes outside a to z pass through unchanged. Lower
// mirrors this.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualsNoCase(Sv a, Sv b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string Quote(Sv s) { return "'" + std::string(s) + "'"; }

// A plain decimal number (digits, point, exponent); strtod, since the browser
// build's library has no floating-point from_chars.
bool ParseDecimal(Sv s, double& out) {
  // strtod alone would accept more than a plain number: leading blanks, "inf", "nan" and hex such
  // as "0x10". The character filter keeps these out. A leading minus and a huge exponent still
  // pass, so the caller has to check sign, range and finiteness.
  if (s.empty() || s.size() > 64 || s.front() == '+') return false;
  for (char c : s)
    if (!IsDigit(c) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return false;
  // A string_view need not end in a NUL, which strtod relies on to stop.
  const std::string text(s);
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  // The whole text must have been used: for "1.2.3" strtod stops after "1.2", so the result is
  // false. In that case out has been written all the same.
  return end == text.c_str() + text.size();
}

// Returns a narrower view of the same characters, so the result lives only as long as the text
// behind s. It allows blanks after the commas of an input script.
Sv Trim(Sv s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whole decimal number without sign, at most max.
bool ParseUint(Sv s, uint64_t max, uint64_t& value) {
  // Nineteen digits are the most that cannot overflow: 9999999999999999999 is below 2^64, while
  // some 20-digit numbers are not. The limit counts leading zeros too. On failure value stays
  // untouched.
  if (s.empty() || s.size() > 19) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > max) return false;
  value = v;
  return true;
}

// Takes one optional sign. A lone "-" fails because ParseUint refuses empty text, and "--5" fails
// on the second sign.
bool ParseInt16(Sv s, int16_t& value) {
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  uint64_t v = 0;
  // The negative side reaches one further, as in two's complement: "-32768" is accepted, "32768"
  // is not.
  if (!ParseUint(s, negative ? 32768 : 32767, v)) return false;
  // Negating in 64 bits leaves room for 32768, which does not fit an int16_t until it carries its
  // minus sign.
  value = int16_t(negative ? -int64_t(v) : int64_t(v));
  return true;
}

// Seconds as a plain decimal ("2", "0.25", ".5"), converted to PIT clocks rounded to the
// nearest clock (halves up) with integer arithmetic so that equal texts give equal clocks.
bool ParseSeconds(Sv s, uint64_t& clocks, double& seconds) {
  // Without a point, find gives npos and whole becomes the entire text. Either side of the point
  // may be empty but not both, so "2." and ".5" are valid and "." is not.
  size_t dot = s.find('.');
  Sv whole = s.substr(0, dot);
  Sv frac = dot == Sv::npos ? Sv() : s.substr(dot + 1);
  if (whole.empty() && frac.empty()) return false;
  if (frac.size() > size_t(kMaxFractionDigits)) return false;
  uint64_t w = 0, f = 0, scale = 1;
  if (!whole.empty() && !ParseUint(whole, kMaxSeconds, w)) return false;
  // scale grows with each digit, so the fraction is f / scale: "0.25" gives f = 25 and scale =
  // 100, and "0.05" gives f = 5 with the same scale.
  for (char c : frac) {
    if (!IsDigit(c)) return false;
    f = f * 10 + uint64_t(c - '0');
    scale *= 10;
  }
  // The limit itself is allowed, also as "1000000.0", but nothing above it.
  if (w == kMaxSeconds && f != 0) return false;
  // Adding half the divisor before dividing rounds to nearest. At a rate of 1193182 Hz, "0.25"
  // gives (25 * 1193182 + 50) / 100 = 298296, the exact value being 298295.5.
  clocks = w * kPitHz + (f * kPitHz + scale / 2) / scale;
  // The floating-point form is for callers that store seconds; those that need exact times use
  // clocks.
  seconds = double(w) + double(f) / double(scale);
  return true;
}

// ---- keys ----

struct NamedKey {
  const char* name;
  uint8_t scan;
};

// Names are matched in any case. Letters, digits and F1 to F10 are missing here because ParseKey
// works out their codes. The arrow codes are single bytes without an extended prefix.
constexpr NamedKey kNamedKeys[] = {
    {"Escape", 0x01}, {"Enter", 0x1C},  {"Space", 0x39},  {"Up", 0x48},
    {"Down", 0x50},   {"Left", 0x4B},   {"Right", 0x4D},  {"LShift", 0x2A},
    {"RShift", 0x36}, {"Ctrl", 0x1D},   {"Alt", 0x38},
};

// Set-1 make codes of the letter rows and the digit row.
uint8_t LetterScan(char c) {
  // Codes run upwards along each keyboard row, so the position in the string is the offset from
  // first: R is the fourth key of its row, 0x10 + 3 = 0x13. The digit 0 stands last, as on the
  // keyboard, and gets 0x0B. The letter must already be upper case; 0 means no such key.
  static constexpr struct { const char* keys; uint8_t first; } rows[] = {
      {"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1E}, {"ZXCVBNM", 0x2C}, {"1234567890", 0x02}};
  for (const auto& row : rows)
    for (const char* k = row.keys; *k; ++k)
      if (*k == c) return uint8_t(row.first + (k - row.keys));
  return 0;
}

// Returns -1 for anything that is not a hex digit, so callers must test the sign before using the
// value.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Fills scan (and word for a key word); returns an empty string or the reason it is bad.
std::string ParseKey(Sv name, uint8_t& scan, uint16_t& word) {
  // A word of 0 means the key was given by name; only the hex form below sets another value.
  word = 0;
  // A bare "0x" is too short for this branch and ends up as an unknown key, while "0" alone is the
  // digit key.
  if (name.size() > 2 && name[0] == '0' && Lower(name[1]) == 'x') {
    Sv hex = name.substr(2);
    if (hex.size() > 4) return "key word " + Quote(name) + " has more than 4 hex digits";
    uint32_t v = 0;
    for (char c : hex) {
      int d = HexDigit(c);
      if (d < 0) return "bad key word " + Quote(name);
      v = v * 16 + uint32_t(d);
    }
    // The high byte goes through port 60h as a make code, so it must be one.
    uint32_t high = v >> 8;
    // In set 1, bit 7 marks a key release, hence the upper limit. 0x011B has the high byte 01h and
    // passes as Escape; 0x1B has the high byte 0 and is refused.
    if (high == 0 || high > 0x7F)
      return "key word " + Quote(name) + " has no scan code (high byte must be 01h to 7Fh)";
    word = uint16_t(v);
    scan = uint8_t(high);
    return {};
  }
  for (const auto& k : kNamedKeys)
    if (EqualsNoCase(name, k.name)) {
      scan = k.scan;
      return {};
    }
  // Single characters are tried before the function keys, so "F" alone is the letter.
  if (name.size() == 1) {
    uint8_t s = LetterScan(Upper(name[0]));
    if (s != 0) {
      scan = s;
      return {};
    }
  }
  if (name.size() >= 2 && Lower(name[0]) == 'f') {
    uint64_t n = 0;
    // ParseUint would take "01" as 1, so the test on name[1] is what keeps "F01" out.
    if (ParseUint(name.substr(1), 10, n) && n >= 1 && name[1] != '0') {
      // The ten function keys have consecutive codes: F1 is 0x3B and F10 is 0x3B + 9 = 0x44.
      scan = uint8_t(0x3B + n - 1);
      return {};
    }
  }
  return "unknown key " + Quote(name) +
         " (expected Escape, Enter, Space, A-Z, 0-9, F1-F10, Up, Down, Left, Right, LShift, "
         "RShift, Ctrl, Alt or a key word like 0x011B)";
}

// One "T:action" item of an --input script; returns an empty string or the reason it is bad.
std::string ParseEvent(Sv item, ScriptEvent& ev) {
  // Only the first colon separates the time. In "1.5:mouse=move:10:-3" the later ones stay in the
  // action and are split further down.
  size_t colon = item.find(':');
  if (colon == Sv::npos) return "expected T:ACTION";
  Sv time = item.substr(0, colon);
  Sv action = item.substr(colon + 1);
  double seconds = 0;
  // The event keeps the integer clocks; the floating-point seconds are not used here.
  if (!ParseSeconds(time, ev.at, seconds))
    return "bad time " + Quote(time) + " (expected seconds from 0 to " +
           std::to_string(kMaxSeconds) + ", at most " + std::to_string(kMaxFractionDigits) +
           " digits after the point)";
  size_t eq = action.find('=');
  if (eq == Sv::npos) return "expected ACTION=VALUE after the time";
  Sv verb = action.substr(0, eq);
  Sv value = action.substr(eq + 1);
  if (EqualsNoCase(verb, "key") || EqualsNoCase(verb, "keydown") || EqualsNoCase(verb, "keyup")) {
    ev.kind = EqualsNoCase(verb, "key")       ? ScriptEvent::Kind::KeyPress
              : EqualsNoCase(verb, "keydown") ? ScriptEvent::Kind::KeyDown
                                              : ScriptEvent::Kind::KeyUp;
    return ParseKey(value, ev.scan, ev.word);
  }
  if (EqualsNoCase(verb, "mouse")) {
    // For "move:10:-3" this leaves "move" in what and "10:-3" in rest. Without a colon, what is
    // the whole value and rest is empty.
    size_t c1 = value.find(':');
    Sv what = value.substr(0, c1);
    Sv rest = c1 == Sv::npos ? Sv() : value.substr(c1 + 1);
    if (EqualsNoCase(what, "move")) {
      size_t c2 = rest.find(':');
      // The colon tests must come first: with c2 at npos, c2 + 1 would wrap to 0 and the second
      // number would be read from the start of rest.
      if (c1 == Sv::npos || c2 == Sv::npos ||
          !ParseInt16(rest.substr(0, c2), ev.dx) || !ParseInt16(rest.substr(c2 + 1), ev.dy))
        return "expected mouse=move:DX:DY with whole numbers from -32768 to 32767, got " +
               Quote(value);
      ev.kind = ScriptEvent::Kind::MouseMove;
      return {};
    }
    if (EqualsNoCase(what, "down") || EqualsNoCase(what, "up")) {
      ev.kind = EqualsNoCase(what, "down") ? ScriptEvent::Kind::MouseDown
                                           : ScriptEvent::Kind::MouseUp;
      // Buttons are numbered left 0, right 1, middle 2, so the middle button comes last and not
      // between the other two.
      if (c1 != Sv::npos) {
        if (EqualsNoCase(rest, "left")) { ev.button = 0; return {}; }
        if (EqualsNoCase(rest, "right")) { ev.button = 1; return {}; }
        if (EqualsNoCase(rest, "middle")) { ev.button = 2; return {}; }
      }
      return "expected a button left, right or middle, got " + Quote(value);
    }
    return "expected mouse=move:DX:DY, mouse=down:BUTTON or mouse=up:BUTTON, got " +
           Quote(value);
  }
  return "unknown action " + Quote(verb) + " (expected key, keydown, keyup or mouse)";
}

// Tells whether the argument after --scale is its number. Empty text does not count as one.
bool IsDigits(Sv s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- the option table ----

enum class Opt {
  // Links a row of kOptions to its case in Apply. The order carries no meaning.
  Headless, Fullscreen, Smooth, Scale, Speed, Input, Snapshot, Record, RecordScale, Report, Timeout,
  Adapter, NoMouse, MouseFails, MouseButtons, Heap, Time, Drive, Cwd, Env, TextScreen, File, WindowId,
  Root, Help, Version
};

// One row of the option table, used for parsing as well as for the help. Whether value is null
// decides if the parser fetches a value or rejects one.
struct OptionSpec {
  const char* name;
  const char* value;  // placeholder for --help; nullptr for a switch
  Opt id;
  const char* help;
};

// The row order is the order of the help text. The brackets in "[N]" are only for the reader; the
// number may be left out because ParseHostOptions treats Opt::Scale specially.
constexpr OptionSpec kOptions[] = {
    {"--headless", nullptr, Opt::Headless, "no window; virtual time runs free (without a display a run needs it, or --snapshot, --record, --report or --timeout)"},
    {"--fullscreen", nullptr, Opt::Fullscreen, "fill the screen (also without a window manager)"},
    {"--scale", "[N]", Opt::Scale, "window scale factor 1 to 16, cut to what fits the screen; without N (the default) the largest whose window fits in 80 % of the screen"},
    {"--smooth", nullptr, Opt::Smooth, "smooth scaling in the window instead of sharp pixels"},
    {"--speed", "X", Opt::Speed, "virtual time per wall-clock time in a window, 0.01 to 100 (default 1)"},
    {"--input", "SCRIPT", Opt::Input, "scripted input, comma separated, repeatable: T:key=NAME, T:keydown=NAME, T:keyup=NAME, T:mouse=move:DX:DY, T:mouse=down|up:left|right|middle (T in seconds)"},
    {"--snapshot", "WHEN=FILE", Opt::Snapshot, "save the display, repeatable: WHEN = seconds, poll:N or exit; FILE .png (as shown) or .bin (raw)"},
    {"--record", "FILE", Opt::Record, "record the run as shown, repeatable: FILE .gif (animated GIF), .mp4 (H.264) or .webm (VP9)"},
    {"--record-scale", "N", Opt::RecordScale, "video pixels per picture pixel across, 1 to 6, the height to 4:3 (default: at least 960 wide)"},
    {"--report", "FILE.json", Opt::Report, "write a JSON report at exit"},
    {"--timeout", "S", Opt::Timeout, "stop after S virtual seconds with exit code 124"},
    {"--adapter", "KIND", Opt::Adapter, "display adapter: vga (default), mcga, ega, ega64, egamono, cga, hercules, att400, pc3270, none"},
    {"--no-mouse", nullptr, Opt::NoMouse, "no mouse driver installed"},
    {"--mouse-fails", nullptr, Opt::MouseFails, "a mouse driver whose reset reports no mouse"},
    {"--mouse-buttons", "N", Opt::MouseButtons, "number of mouse buttons, 1 to 3 (default 2)"},
    {"--heap", "KB", Opt::Heap, "size of the run-time heap in KB, 0 to 640 (default: 640 KB less the program)"},
    {"--time", "HH:MM:SS.hh", Opt::Time, "time of day at start (also HH:MM or HH:MM:SS; default: the host's local time)"},
    {"--drive", "C=DIR", Opt::Drive, "map a DOS drive to a host directory, repeatable (default C: = current directory)"},
    {"--cwd", "DOSPATH", Opt::Cwd, "DOS current directory, e.g. C:\\SAVERS (default C:\\)"},
    {"--env", "NAME=VALUE", Opt::Env, "set a DOS environment variable, repeatable (default: PATH empty)"},
    {"--text-screen", "FILE", Opt::TextScreen, "the text screen at start: 4000 bytes of character/attribute pairs, or plain text of up to 25 lines of 80 (default: the MenuVox shell's screen)"},
    {"--file", "PATH", Opt::File, "fliplay, shelllogo: play this FLI or FLC file; pcxview: show this PCX picture (any host name; the host builds drive C: with MENUVOX.INI naming it)"},
    {"--window-id", "ID", Opt::WindowId, "draw into this X window (decimal or 0x hex), as an XScreenSaver hack: no input, ends on SIGTERM; wins over --root; also -window-id"},
    {"--root", nullptr, Opt::Root, "draw into $XSCREENSAVER_WINDOW, else the root window, as an XScreenSaver hack; also -root"},
    {"--help", nullptr, Opt::Help, "show this help"},
    {"--version", nullptr, Opt::Version, "show the version"},
};

// Apply compares in any case but stores the spelling used here, so later code sees one form of
// each name.
constexpr const char* kAdapters[] = {"vga", "mcga",     "ega",    "ega64",  "egamono",
                                     "cga", "hercules", "att400", "pc3270", "none"};

// Names must match exactly, dashes and case included; abbreviations are not recognised. Returns
// null for an unknown name.
const OptionSpec* FindOption(Sv name) {
  for (const auto& o : kOptions)
    if (name == o.name) return &o;
  return nullptr;
}

bool EndsWithNoCase(Sv s, Sv suffix) {
  // The size test must come first, since the unsigned subtraction would wrap for a text shorter
  // than the suffix.
  return s.size() >= suffix.size() && EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

// The kinds of file an output option writes, by extension (any case).
struct OutputKind {
  // Includes the point, so that a name merely ending in the letters "png" does not match.
  const char* extension;
  bool png;   // snapshots: what the monitor shows; else the raw dump
};
constexpr OutputKind kSnapshotKinds[] = {{".png", true}, {".bin", false}};
constexpr const char* kRecordKinds[] = {".gif", ".mp4", ".webm"};

// Joins the extensions for an error message, as in ".gif, .mp4 or .webm". The callable fetches the
// text from an element, because one table holds structs and the other plain strings.
template <class Kinds, class Extension>
std::string ExtensionList(const Kinds& kinds, Extension extension) {
  std::string list;
  const size_t n = std::size(kinds);
  for (size_t i = 0; i < n; ++i) {
    if (i != 0) list += i + 1 == n ? " or " : ", ";
    list += extension(kinds[i]);
  }
  return list;
}

// Options that take one value each; the others collect every value given.
bool Repeatable(Opt id) {
  // Input events and snapshots may even repeat themselves, whereas Apply refuses the same
  // recording file, drive letter or variable name twice.
  return id == Opt::Input || id == Opt::Snapshot || id == Opt::Record || id == Opt::Drive || id == Opt::Env;
}

// Output files are written late in the run; catch a missing directory before it starts.
std::string CheckOutputFile(Sv file) {
  if (file.empty()) return "expected a file name, got ''";
  // With an error code the filesystem calls do not throw. A path that cannot be examined then
  // counts as not being a directory.
  std::error_code ec;
  std::filesystem::path p{std::string(file)};
  if (std::filesystem::is_directory(p, ec)) return Quote(file) + " is a directory";
  // A bare name such as "out.png" has no parent path; it lands in the current directory, and there
  // is nothing to check.
  std::filesystem::path dir = p.parent_path();
  if (!dir.empty() && !std::filesystem::is_directory(dir, ec))
    return "directory " + Quote(dir.string()) + " does not exist";
  return {};
}

std::string ParseSnapshot(Sv value, SnapshotRequest& snap) {
  const std::string usage =
      "expected WHEN=FILE (WHEN: seconds, poll:N or exit; FILE: .png or .bin), got " + Quote(value);
  // The first equals sign ends WHEN, so the file name may contain more of them.
  size_t eq = value.find('=');
  if (eq == Sv::npos) return usage;
  Sv when = value.substr(0, eq);
  Sv file = value.substr(eq + 1);
  if (EqualsNoCase(when, "exit")) {
    snap.when = SnapshotRequest::When::Exit;
  } else if (when.size() > 5 && EqualsNoCase(when.substr(0, 5), "poll:")) {
    uint64_t n = 0;
    // Polls are counted from 1, and ParseUint checks only the upper limit, so zero needs its own
    // test.
    if (!ParseUint(when.substr(5), UINT32_MAX, n) || n == 0)
      return "expected poll:N with N a whole number from 1, got " + Quote(when);
    snap.when = SnapshotRequest::When::Poll;
    snap.poll = uint32_t(n);
  } else {
    double seconds = 0;
    // Anything that is neither "exit" nor "poll:N" must be a time, which is stored in clocks like
    // the times of script events.
    if (!ParseSeconds(when, snap.at, seconds)) return usage;
    snap.when = SnapshotRequest::When::Time;
  }
  const OutputKind* kind = nullptr;
  for (const OutputKind& k : kSnapshotKinds)
    if (EndsWithNoCase(file, k.extension)) kind = &k;
  if (kind == nullptr)
    return "file must end in " + ExtensionList(kSnapshotKinds, [](const OutputKind& k) { return k.extension; }) +
           ", got " + Quote(file);
  snap.png = kind->png;
  if (std::string e = CheckOutputFile(file); !e.empty()) return e;
  snap.file = std::string(file);
  return {};
}

// HH:MM, HH:MM:SS or HH:MM:SS.hh (hours 1 or 2 digits, a fraction of 1 or 2 digits).
bool ParseTimeOfDay(Sv s, uint32_t& hundredths) {
  // Minutes and seconds need exactly two digits, so "9:05" is valid and "9:5" is not.
  auto two = [](Sv t, uint64_t max, uint64_t& v) { return t.size() == 2 && ParseUint(t, max, v); };
  size_t c1 = s.find(':');
  if (c1 == Sv::npos || c1 == 0 || c1 > 2) return false;
  uint64_t h = 0, m = 0, sec = 0, frac = 0;
  if (!ParseUint(s.substr(0, c1), 23, h)) return false;
  Sv rest = s.substr(c1 + 1);
  size_t c2 = rest.find(':');
  if (!two(rest.substr(0, c2), 59, m)) return false;
  if (c2 != Sv::npos) {
    rest = rest.substr(c2 + 1);
    size_t dot = rest.find('.');
    if (!two(rest.substr(0, dot), 59, sec)) return false;
    if (dot != Sv::npos) {
      Sv f = rest.substr(dot + 1);
      if (f.empty() || f.size() > 2 || !ParseUint(f, 99, frac)) return false;
      if (f.size() == 1) frac *= 10;  // ".5" is half a second
    }
  }
  // "13:05:09.5" becomes ((13 * 60 + 5) * 60 + 9) * 100 + 50 = 4710950. The largest result, for
  // 23:59:59.99, is 8639999.
  hundredths = uint32_t(((h * 60 + m) * 60 + sec) * 100 + frac);
  return true;
}

bool IsDosNameChar(char c) {
  if ((c >= 'A' && c <= 'Z') || IsDigit(c)) return true;
  // Blanks, points and bytes above 7Fh are refused. IsDosName has removed the one permitted point
  // before it asks.
  return Sv("!#$%&'()-@^_`{}~").find(c) != Sv::npos;
}

// One 8.3 path component, already upper-cased.
bool IsDosName(Sv n) {
  // Splitting at the first point leaves any second one in ext, where IsDosNameChar refuses it. "."
  // and ".." fail because their base is empty, so a path cannot contain relative steps.
  size_t dot = n.find('.');
  Sv base = n.substr(0, dot);
  Sv ext = dot == Sv::npos ? Sv() : n.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != Sv::npos && ext.empty()) return false;
  return std::all_of(base.begin(), base.end(), IsDosNameChar) &&
         std::all_of(ext.begin(), ext.end(), IsDosNameChar);
}

// Normalises to "X:\DIR\SUB" (upper case, backslashes, drive C: when none is given).
std::string ParseCwd(Sv value, std::string& cwd) {
  std::string p;
  // Upper case is needed here, as the drive test below and IsDosName accept capitals only.
  for (char c : value) p += c == '/' ? '\\' : Upper(c);
  char drive = 'C';
  Sv rest = p;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (rest[0] < 'A' || rest[0] > 'Z') return "bad drive letter in " + Quote(value);
    drive = rest[0];
    rest.remove_prefix(2);
  }
  // One backslash at each end is optional. A doubled one inside the path leaves an empty part,
  // which IsDosName refuses. A path without a leading backslash, such as "C:SAVERS", is taken from
  // the root.
  if (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  // Counted without the drive, the colon and the leading backslash.
  if (rest.size() > kMaxCwdChars)
    return "path " + Quote(value) + " is longer than " + std::to_string(kMaxCwdChars) +
           " characters after the drive";
  std::string out = std::string(1, drive) + ":\\";
  Sv r = rest;
  // Checks and copies one name per pass: "c:/savers/sub/" ends as "C:\SAVERS\SUB". For the root
  // the loop does not run and "C:\" remains.
  while (!r.empty()) {
    size_t bs = r.find('\\');
    Sv part = r.substr(0, bs);
    if (!IsDosName(part))
      return "expected a DOS path of 8.3 names like C:\\SAVERS, got " + Quote(value);
    out += part;
    if (bs == Sv::npos) break;
    out += '\\';
    r = r.substr(bs + 1);
  }
  // Written only once every part has passed, so a bad path leaves cwd as it was.
  cwd = out;
  return {};
}

// The letter must be upper case, because that is how Apply stores it.
bool AlreadyHasDrive(const HostOptions& o, char letter) {
  return std::any_of(o.drives.begin(), o.drives.end(),
                     [&](const auto& d) { return d.first == letter; });
}

// Applies one option; returns an empty string or the message (without the option name).
std::string Apply(const OptionSpec& spec, Sv value, HostOptions& out) {
  // Switches ignore value. A failing case may leave out partly filled, for instance with the
  // script events before a bad one; the caller gives up at the first error.
  switch (spec.id) {
    case Opt::Headless: out.headless = true; return {};
    case Opt::Fullscreen: out.fullscreen = true; return {};
    case Opt::Smooth: out.smooth = true; return {};
    case Opt::NoMouse: out.no_mouse = true; return {};
    case Opt::MouseFails: out.mouse_fails = true; return {};
    case Opt::Help: out.help = true; return {};
    case Opt::Version: out.version = true; return {};
    case Opt::Scale: {
      uint64_t n = 0;
      // ParseUint has only an upper limit, so the lower one is tested separately, here and in the
      // other options that start at 1.
      if (!ParseUint(value, kMaxScale, n) || n < 1)
        return "expected a whole number from 1 to " + std::to_string(kMaxScale) + ", got " +
               Quote(value);
      out.scale = int(n);
      return {};
    }
    case Opt::Speed: {
      double x = 0;
      // "1e999" gets through ParseDecimal as infinity and "-1" as a negative number; both are
      // refused here.
      if (!ParseDecimal(value, x) || !std::isfinite(x) || x < kMinSpeed || x > kMaxSpeed)
        return "expected a number from 0.01 to 100, got " + Quote(value);
      out.speed = x;
      return {};
    }
    case Opt::Input: {
      Sv rest = value;
      for (;;) {
        size_t comma = rest.find(',');
        Sv item = Trim(rest.substr(0, comma));
        // Also catches an empty script and a trailing comma, which leaves an empty last item.
        if (item.empty()) return "empty event in " + Quote(value);
        // A new event for every item, so that no field is carried over from the item before.
        ScriptEvent ev;
        if (std::string e = ParseEvent(item, ev); !e.empty())
          return "bad event " + Quote(item) + ": " + e;
        out.input.push_back(ev);
        if (comma == Sv::npos) break;
        rest = rest.substr(comma + 1);
      }
      return {};
    }
    case Opt::Snapshot: {
      SnapshotRequest snap;
      if (std::string e = ParseSnapshot(value, snap); !e.empty()) return e;
      out.snapshots.push_back(std::move(snap));
      return {};
    }
    case Opt::Record: {
      if (std::none_of(std::begin(kRecordKinds), std::end(kRecordKinds),
                       [&](const char* ext) { return EndsWithNoCase(value, ext); }))
        return "file must end in " + ExtensionList(kRecordKinds, [](const char* ext) { return ext; }) + ", got " +
               Quote(value);
      if (std::string e = CheckOutputFile(value); !e.empty()) return e;
      for (const std::string& r : out.record)
        if (std::filesystem::path(r).lexically_normal() == std::filesystem::path(std::string(value)).lexically_normal())
          return Quote(value) + " given twice";
      out.record.emplace_back(value);
      return {};
    }
    case Opt::RecordScale: {
      uint64_t n = 0;
      if (!ParseUint(value, kMaxRecordScale, n) || n < 1)
        return "expected a whole number from 1 to " + std::to_string(kMaxRecordScale) + ", got " + Quote(value);
      out.record_scale = int(n);
      return {};
    }
    case Opt::Report: {
      if (std::string e = CheckOutputFile(value); !e.empty()) return e;
      out.report = std::string(value);
      return {};
    }
    case Opt::Timeout: {
      uint64_t clocks = 0;
      double seconds = 0;
      // A tiny time such as "0.0000001" rounds to 0 clocks and is refused although its text is not
      // zero. What gets stored is the seconds value.
      if (!ParseSeconds(value, clocks, seconds) || clocks == 0)
        return "expected seconds greater than 0 and at most " + std::to_string(kMaxSeconds) +
               ", got " + Quote(value);
      out.timeout = seconds;
      return {};
    }
    case Opt::Adapter: {
      for (const char* a : kAdapters)
        if (EqualsNoCase(value, a)) {
          out.adapter = a;
          return {};
        }
      return "expected vga, mcga, ega, ega64, egamono, cga, hercules, att400, pc3270 or none, got " +
             Quote(value);
    }
    case Opt::MouseButtons: {
      uint64_t n = 0;
      if (!ParseUint(value, 3, n) || n < 1) return "expected 1, 2 or 3, got " + Quote(value);
      out.mouse_buttons = int(n);
      return {};
    }
    case Opt::Heap: {
      uint64_t n = 0;
      // Zero is a valid heap size, so there is no lower test here.
      if (!ParseUint(value, kMaxHeapKb, n))
        return "expected a whole number of KB from 0 to " + std::to_string(kMaxHeapKb) +
               ", got " + Quote(value);
      out.heap_kb = uint32_t(n);
      return {};
    }
    case Opt::Time: {
      uint32_t t = 0;
      if (!ParseTimeOfDay(value, t))
        return "expected a time of day HH:MM, HH:MM:SS or HH:MM:SS.hh, got " + Quote(value);
      out.time_hundredths = t;
      return {};
    }
    case Opt::Drive: {
      // A length of at least 3 guarantees the letter, the equals sign and one character of the
      // directory.
      if (value.size() < 3 || value[1] != '=' || Upper(value[0]) < 'A' || Upper(value[0]) > 'Z')
        return "expected LETTER=DIR like C=/path/to/dir, got " + Quote(value);
      char letter = Upper(value[0]);
      Sv dir = value.substr(2);
      std::error_code ec;
      if (!std::filesystem::is_directory(std::filesystem::path(std::string(dir)), ec))
        return Quote(dir) + " is not a directory";
      if (AlreadyHasDrive(out, letter))
        return std::string("drive ") + letter + ": given twice";
      out.drives.emplace_back(letter, std::string(dir));
      return {};
    }
    case Opt::Cwd:
      return ParseCwd(value, out.cwd);
    case Opt::TextScreen: {
      TextScreen screen;
      std::string e;
      // Loading into a local variable leaves out.text_screen unchanged on failure, and the
      // loader's own message is passed on.
      if (!LoadTextScreen(std::string(value), screen, e)) return e;
      out.text_screen = std::move(screen);
      return {};
    }
    case Opt::WindowId: {
      uint64_t id = 0;
      bool ok = false;
      // Ten characters are "0x" and eight digits, so id cannot overflow. Longer hex text goes to
      // the decimal branch, which fails on the x.
      if (value.size() > 2 && value[0] == '0' && Lower(value[1]) == 'x' && value.size() <= 10) {
        ok = true;
        for (char c : value.substr(2)) {
          const int d = HexDigit(c);
          // The loop runs on after a bad digit, but ok stays false and the id is refused below.
          if (d < 0) ok = false;
          id = id * 16 + uint64_t(d < 0 ? 0 : d);
        }
      } else {
        ok = ParseUint(value, UINT32_MAX, id);
      }
      // X resource ids are 29 bits; 0 is None.
      if (!ok || id == 0 || id > 0x1FFFFFFF)
        return "expected an X window id like 0x2a00007 or 44040199, got " + Quote(value);
      out.window_id = id;
      return {};
    }
    case Opt::Root: out.root = true; return {};
    case Opt::File: {
      if (value.empty()) return "expected a file name, got ''";
      if (!out.file.empty()) return "given twice";
      out.file = std::string(value);
      return {};
    }
    case Opt::Env: {
      // Only the first equals sign separates, so the value may contain others; "PATH=" sets an
      // empty value.
      size_t eq = value.find('=');
      if (eq == Sv::npos || eq == 0) return "expected NAME=VALUE, got " + Quote(value);
      std::string name;
      for (char c : value.substr(0, eq)) name += Upper(c);  // as DOS's SET does
      if (name.find(' ') != std::string::npos) return "bad variable name " + Quote(name);
      // Names are in upper case by now, so "path" and "PATH" count as the same variable.
      for (const auto& e : out.env)
        if (e.first == name) return "variable " + name + " given twice";
      out.env.emplace_back(std::move(name), std::string(value.substr(eq + 1)));
      return {};
    }
  }
  // Every case above returns, so only an id without a case gets here.
  return "unhandled option";
}

}  // namespace

bool ParseHostOptions(int argc, const char* const* argv, HostOptions& out, std::string& error) {
  // Nothing from an earlier call survives. After a failure, out may hold the options read so far.
  out = HostOptions();
  error.clear();
  bool dos_only = false;
  std::vector<Opt> given;   // single-value options seen so far
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    Sv arg = argv[i];
    // XScreenSaver starts its hacks with single-dash options.
    std::string dashed;
    if (!dos_only && (arg == "-root" || arg == "-window-id" || arg.substr(0, 11) == "-window-id=")) {
      // arg, name and value are views, here into dashed, so it is declared outside this block and
      // lives until the end of the pass.
      dashed = "-" + std::string(arg);
      arg = dashed;
    }
    // Arguments with a single dash or a slash, and empty ones, belong to the DOS program and keep
    // their order.
    if (dos_only || arg.size() <= 2 || arg.substr(0, 2) != "--") {
      // Only the first "--" is swallowed; a later one is passed on to the DOS program.
      if (arg == "--" && !dos_only) {
        dos_only = true;  // the rest is the DOS command line, even if it looks like an option
        continue;
      }
      out.dos_args.emplace_back(arg);
      continue;
    }
    size_t eq = arg.find('=');
    Sv name = arg.substr(0, eq);
    const OptionSpec* spec = FindOption(name);
    if (spec == nullptr) {
      error = std::string(name) + ": unknown host option (see --help; put DOS arguments after --)";
      return false;
    }
    Sv value;
    if (spec->value == nullptr) {
      // A switch followed by a separate word is no error: in "--headless foo" the word goes to the
      // DOS program.
      if (eq != Sv::npos) {
        error = std::string(name) + ": takes no value, got " + Quote(arg.substr(eq + 1));
        return false;
      }
    } else if (eq != Sv::npos) {
      value = arg.substr(eq + 1);
    } else if (spec->id == Opt::Scale && (i + 1 >= argc || argv[i + 1] == nullptr || !IsDigits(argv[i + 1]))) {
      // Zero cannot be asked for with a number, since Apply accepts 1 to 16. With "--scale foo"
      // the word is left for the next pass, which hands it to the DOS program.
      out.scale = 0;   // no number after it: fit the screen
      continue;
    } else {
      // A following host option means the value was forgotten.
      if (i + 1 >= argc || argv[i + 1] == nullptr || Sv(argv[i + 1]).substr(0, 2) == "--") {
        // A value that does begin with two dashes has to be written as --opt=VALUE, the form
        // handled above.
        error = std::string(name) + ": missing value (" + spec->value + ")";
        return false;
      }
      // Moving i on consumes the value, so the loop does not read it again as an argument.
      value = argv[++i];
    }
    // Switches are left out, so giving one twice has no further effect. This runs before Apply, so
    // a second value is reported as a repeat even if it is invalid as well.
    if (spec->value != nullptr && !Repeatable(spec->id)) {
      if (std::find(given.begin(), given.end(), spec->id) != given.end()) {
        error = std::string(name) + ": given twice (it takes one value)";
        return false;
      }
      given.push_back(spec->id);
    }
    if (std::string e = Apply(*spec, value, out); !e.empty()) {
      // The option name is put in front here, which is why the messages from Apply leave it out.
      error = std::string(name) + ": " + e;
      return false;
    }
  }
  if (out.no_mouse && out.mouse_fails) {
    error = "--mouse-fails: cannot be combined with --no-mouse";
    return false;
  }
  // XScreenSaver's settings dialog adds -window-id to a command that has -root: the id wins.
  if (out.window_id) out.root = false;
  if ((out.window_id || out.root) && (out.headless || out.fullscreen)) {
    // root has been cleared if a window id was given, so it tells which of the two to name.
    error = std::string(out.root ? "--root" : "--window-id") + ": cannot be combined with " +
            (out.headless ? "--headless" : "--fullscreen");
    return false;
  }
  if (!out.file.empty()) {
    // The file's own drive C: wins over the sample folder a settings dialog passes too.
    if (!out.cwd.empty()) {
      error = "--file: builds drive C: itself, cannot be combined with --cwd";
      return false;
    }
    // Only drive C: is dropped; other mapped drives stay available.
    std::erase_if(out.drives, [](const auto& d) { return d.first == 'C'; });
  }
  // Done after the loop because --cwd may stand before the --drive it needs. C: is exempt, having
  // a default mapping.
  if (!out.cwd.empty() && out.cwd[0] != 'C' && !AlreadyHasDrive(out, out.cwd[0])) {
    error = "--cwd: drive " + std::string(1, out.cwd[0]) + ": is not mapped (add --drive " +
            std::string(1, out.cwd[0]) + "=DIR), got " + Quote(out.cwd);
    return false;
  }
  // Brings the events of several --input options into one timeline. The sort must be stable: for
  // "1:keydown=LShift,1:key=A" the times are equal, and Shift has to stay first.
  std::stable_sort(out.input.begin(), out.input.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.at < b.at; });
  return true;
}

// Gives other code the table in help order; a switch carries a null value.
std::vector<HostOptionDoc> HostOptionDocs() {
  std::vector<HostOptionDoc> docs;
  for (const auto& o : kOptions) docs.push_back({o.name, o.value, o.help});
  return docs;
}

std::string HostOptionsHelp(const char* program) {
  std::string text = "usage: ";
  text += program != nullptr ? program : "saver";
  text += " [host options] [--] [DOS command line]\n";
  size_t width = 0;
  // The widest left column: the name plus, for an option with a value, a blank and the
  // placeholder. "--snapshot WHEN=FILE" counts 10 + 1 + 9 = 20.
  for (const auto& o : kOptions)
    width = std::max(width, std::string(o.name).size() + (o.value ? std::string(o.value).size() + 1 : 0));
  for (const auto& o : kOptions) {
    std::string left = o.name;
    if (o.value) left += std::string(" ") + o.value;
    // width is the maximum over these same rows, so the subtraction cannot wrap and at least two
    // blanks come before the help text.
    text += "  " + left + std::string(width + 2 - left.size(), ' ') + o.help + "\n";
  }
  text += "Options take their value as --opt VALUE or --opt=VALUE; anything else goes to the DOS program.\n";
  return text;
}
