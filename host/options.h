// Command line of the host program: the host options, the scripted input and the
// snapshot requests.  Everything that is not a host option is the DOS command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/text_screen.h"

// One scripted input event.
struct ScriptEvent {
  uint64_t at = 0;  // virtual time in PIT input clocks (1193182 per second), rounded to nearest
  enum class Kind { KeyPress, KeyDown, KeyUp, MouseMove, MouseDown, MouseUp } kind = Kind::KeyPress;
  uint8_t scan = 0;        // scan-code set 1 make code (KeyPress/KeyDown/KeyUp)
  uint16_t word = 0;       // key given as a key word like 0x011B: that BIOS word (scan = its high byte); else 0
  int16_t dx = 0, dy = 0;  // MouseMove, in mouse-driver units
  uint8_t button = 0;      // 0 left, 1 right, 2 middle
};

struct SnapshotRequest {
  enum class When { Time, Poll, Exit } when = When::Exit;
  uint64_t at = 0;    // When::Time: virtual time in PIT input clocks
  uint32_t poll = 0;  // When::Poll: taken right before this input poll (1 = the first)
  std::string file;
  bool png = true;    // false: raw .bin dump
};

struct HostOptions {
  bool headless = false, fullscreen = false, smooth = false;
  int scale = 0;  // 0 = fit
  double speed = 1.0;
  std::vector<ScriptEvent> input;  // sorted by time, stable
  std::vector<SnapshotRequest> snapshots;
  std::vector<std::string> record;  // --record, repeatable: .gif, .mp4 or .webm, each a different file
  int record_scale = 0;  // video pixels per picture pixel across; 0 = at least 960 wide
  std::string report;
  std::optional<double> timeout;  // virtual seconds
  std::string adapter = "vga";    // vga mcga ega ega64 egamono cga hercules att400 pc3270 none
  bool no_mouse = false, mouse_fails = false;
  int mouse_buttons = 2;
  std::optional<uint32_t> heap_kb;
  std::optional<uint32_t> time_hundredths;  // hundredths of a second since midnight
  std::vector<std::pair<char, std::string>> drives;  // --drive C=DIR, letter upper-case
  std::string cwd;  // normalised DOS path like "C:\\SAVERS"; empty = default
  std::vector<std::pair<std::string, std::string>> env;  // --env NAME=VALUE, NAME upper-case
  std::vector<std::string> dos_args;  // everything that is not a host option, in order
  bool help = false, version = false;
  // Screen-saver hack mode: draw into an X window and take no input from it.
  std::optional<uint64_t> window_id;  // -window-id ID
  bool root = false;                  // -root: XSCREENSAVER_WINDOW if set, else the root window
  // --file PATH: the host file a file player shows; the host builds drive C: for it.
  std::string file;
  // The text screen the shell left at start; none = the shell's own menu screen.
  std::optional<TextScreen> text_screen;
};

constexpr int kMaxRecordScale = 6;

// Returns false and sets error to a one-line message on a bad option/value.
// out is reset to the defaults first; after a failure its contents are unspecified.
bool ParseHostOptions(int argc, const char* const* argv, HostOptions& out, std::string& error);

// The --help text: a usage line, then every option, one line each.
std::string HostOptionsHelp(const char* program);

// The same table, for the man page: name, value placeholder (or null), help.
struct HostOptionDoc {
  const char* name;
  const char* value;
  const char* help;
};
std::vector<HostOptionDoc> HostOptionDocs();
