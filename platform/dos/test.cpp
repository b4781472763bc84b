// The test build: requests read from TESTREQ.TXT in the current directory.
//   ticks=N              BIOS tick count to start from (INT 1Ah 01h)
//   heap=KB              cap on the run time's heap
//   timeout=S            end with 124 after S seconds
//   input=SCRIPT         keys and the mouse at times, in the host's --input syntax
//   snapshot=poll:N=FILE right before the N-th input poll, raw screen + DAC
//   snapshot=exit=FILE   the same once the module has ended
// Keys reach the INT 9 handler in force, which reads them from port 60h.
#include <cstring>

#include "platform/dos/dos_pc.h"

namespace {

constexpr int kMaxKeys = 32, kMaxSnapshots = 8;

struct KeyEvent {
  uint32_t tick;   // BIOS ticks after the start
  uint8_t scan;
  uint8_t kind;    // 0 press and release, 1 down, 2 up; 3 mouse move, 4 button down, 5 button up
  uint16_t word;   // a key given as a key word: what the BIOS stores
  int16_t dx, dy;
};

struct Snapshot {
  uint32_t poll;
  char file[13];
};

struct TestState {
  bool on = false;
  uint32_t start_tick = 0;
  uint32_t timeout_ticks = 0;
  KeyEvent keys[kMaxKeys];
  int key_count = 0, key_next = 0;
  Snapshot snapshots[kMaxSnapshots];
  int snapshot_count = 0;
  uint32_t polls = 0;
  bool busy = false;
  bool injecting = false;
  uint8_t port60 = 0;
  uint16_t word60 = 0;            // the key word of the code going in, 0: the BIOS's own
  bool mouse_known = false;
  int32_t mouse_x = 0, mouse_y = 0;
  uint16_t mouse_buttons = 0;
  Vector bios_keyboard;
};

TestState test;

uint32_t Ticks(Pc& pc) {
  const uint8_t* p = RealPtr(pc, 0x0040, 0x006C);
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameNoCase(const char* a, size_t n, const char* b) {
  if (std::strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

uint32_t Number(const char*& s) {
  uint32_t v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10 + static_cast<uint32_t>(*s++ - '0');
  return v;
}

// Seconds with an optional fraction, as milliseconds.
uint32_t Milliseconds(const char*& s) {
  uint32_t ms = Number(s) * 1000;
  if (*s == '.') {
    ++s;
    uint32_t scale = 100;
    while (*s >= '0' && *s <= '9') {
      ms += static_cast<uint32_t>(*s++ - '0') * scale;
      scale /= 10;
    }
  }
  return ms;
}

uint32_t MsToTicks(uint32_t ms) { return static_cast<uint32_t>((static_cast<uint64_t>(ms) * 2386u) >> 17); }

uint8_t ScanOf(const char* name, size_t n) {
  static constexpr struct {
    const char* name;
    uint8_t scan;
  } kNamed[] = {{"Escape", 0x01}, {"Enter", 0x1C},  {"Space", 0x39}, {"Up", 0x48},   {"Down", 0x50}, {"Left", 0x4B},
                {"Right", 0x4D},  {"LShift", 0x2A}, {"RShift", 0x36}, {"Ctrl", 0x1D}, {"Alt", 0x38}};
  for (const auto& k : kNamed) {
    if (SameNoCase(name, n, k.name)) return k.scan;
  }
  if (n > 2 && name[0] == '0' && Upper(name[1]) == 'X') {
    uint32_t v = 0;
    for (size_t i = 2; i < n; ++i) {
      const char c = Upper(name[i]);
      v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return static_cast<uint8_t>(v >> 8);
  }
  if (n == 1) {
    static constexpr struct {
      const char* keys;
      uint8_t first;
    } kRows[] = {{"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1E}, {"ZXCVBNM", 0x2C}, {"1234567890", 0x02}};
    for (const auto& row : kRows) {
      for (const char* k = row.keys; *k != 0; ++k) {
        if (*k == Upper(name[0])) return static_cast<uint8_t>(row.first + (k - row.keys));
      }
    }
  }
  if (n >= 2 && Upper(name[0]) == 'F') {
    const char* p = name + 1;
    const uint32_t f = Number(p);
    if (f >= 1 && f <= 10) return static_cast<uint8_t>(0x3B + f - 1);
  }
  return 0;
}

int16_t Signed(const char*& s) {
  const bool minus = *s == '-';
  if (minus || *s == '+') ++s;
  const uint32_t v = Number(s);
  return static_cast<int16_t>(minus ? -static_cast<int32_t>(v) : static_cast<int32_t>(v));
}

uint16_t WordOf(const char* name, size_t n) {
  if (n <= 2 || name[0] != '0' || Upper(name[1]) != 'X') return 0;
  uint32_t v = 0;
  for (size_t i = 2; i < n; ++i) {
    const char c = Upper(name[i]);
    v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  return static_cast<uint16_t>(v);
}

void ParseInput(const char* s) {
  while (*s != 0 && test.key_count < kMaxKeys) {
    const uint32_t ms = Milliseconds(s);
    if (*s++ != ':') return;
    const char* verb = s;
    while (*s != 0 && *s != '=') ++s;
    const size_t verb_length = static_cast<size_t>(s - verb);
    if (*s++ != '=') return;
    const char* value = s;
    while (*s != 0 && *s != ',') ++s;
    const size_t value_length = static_cast<size_t>(s - value);
    if (*s == ',') ++s;
    KeyEvent e{MsToTicks(ms), 0, 255, 0, 0, 0};
    if (SameNoCase(verb, verb_length, "mouse")) {
      if (value_length > 5 && SameNoCase(value, 5, "move:")) {
        const char* p = value + 5;
        e.dx = Signed(p);
        if (*p == ':') ++p;
        e.dy = Signed(p);
        e.kind = 3;
      } else if (value_length >= 4 && SameNoCase(value, 4, "down")) {
        e.kind = 4;
      } else if (value_length >= 2 && SameNoCase(value, 2, "up")) {
        e.kind = 5;
      }
    } else {
      if (SameNoCase(verb, verb_length, "key")) e.kind = 0;
      else if (SameNoCase(verb, verb_length, "keydown")) e.kind = 1;
      else if (SameNoCase(verb, verb_length, "keyup")) e.kind = 2;
      e.scan = ScanOf(value, value_length);
      e.word = WordOf(value, value_length);
      if (e.scan == 0) continue;
    }
    if (e.kind != 255) test.keys[test.key_count++] = e;
  }
}

// The BIOS key word of an unshifted make code, 0 for none.
uint16_t KeyWord(uint8_t scan) {
  static constexpr char kChars[] = "\x00\x1b" "1234567890-=\x08\t" "qwertyuiop[]\r\x00" "asdfghjkl;'`\x00\\" "zxcvbnm,./";
  if (scan < sizeof kChars - 1) {
    const char c = kChars[scan];
    return c == 0 ? 0 : Word(scan, static_cast<uint8_t>(c));
  }
  if (scan == 0x39) return 0x3920;
  if ((scan >= 0x3B && scan <= 0x44) || scan == 0x48 || scan == 0x4B || scan == 0x4D || scan == 0x50) return Word(scan, 0);
  return 0;
}

// What the BIOS's INT 9 does with a code: a make code's key word goes in the buffer.
void BiosKey(Pc& pc, uint8_t code) {
  const uint16_t word = (code & 0x80) != 0 ? 0 : test.word60 != 0 ? test.word60 : KeyWord(code);
  if (word == 0) return;
  RealFrame f = Frame(pc);
  f.eax = 0x0500;
  f.ecx = word;
  RealInt(pc, 0x16, f);
}

// One code as a keyboard interrupt: the handler in the vector sees it in
// port 60h; the BIOS's handler is stood in for (DOSBox's controller cannot be
// given a code from software).
void SendCode(Pc& pc, uint8_t code, uint16_t word) {
  test.injecting = true;
  test.port60 = code;
  test.word60 = word;
  const Vector v = DosGetVector(pc, 0x09);
  asm volatile("cli");
  if (v == test.bios_keyboard) BiosKey(pc, code);
  else {
    Regs r;
    CallVector(pc, v, r);
  }
  asm volatile("sti");
  test.injecting = false;
}

// DOSBox's mouse cannot be moved from inside either: the event goes to the
// routine the module gave the driver, as the driver would call it, with the
// position kept here from where the driver had it first (driver units, the
// 640x200 range of the 320x200 and text modes).
void MouseEvent(Pc& pc, const KeyEvent& k) {
  if (!test.mouse_known) {
    RealFrame f = Frame(pc);
    f.eax = 0x0003;
    RealInt(pc, 0x33, f);
    test.mouse_x = static_cast<int16_t>(f.ecx);
    test.mouse_y = static_cast<int16_t>(f.edx);
    test.mouse_known = true;
  }
  uint16_t mask = 0;
  if (k.kind == 3) {
    const int32_t x = test.mouse_x + k.dx, y = test.mouse_y + k.dy;
    const uint8_t mode = CurrentVideoMode(pc);
    const int32_t bottom = mode >= 0x11 && mode <= 0x12 ? 479 : mode >= 0x0F && mode <= 0x10 ? 349 : 199;
    const int32_t cx = x < 0 ? 0 : x > 639 ? 639 : x, cy = y < 0 ? 0 : y > bottom ? bottom : y;
    if (cx != test.mouse_x || cy != test.mouse_y) mask = 0x01;
    test.mouse_x = cx;
    test.mouse_y = cy;
  } else if (k.kind == 4 && (test.mouse_buttons & 1) == 0) {
    test.mouse_buttons |= 1;
    mask = 0x02;
  } else if (k.kind == 5 && (test.mouse_buttons & 1) != 0) {
    test.mouse_buttons &= static_cast<uint16_t>(~1u);
    mask = 0x04;
  }
  mask &= pc.mouse_mask;
  if (mask == 0 || pc.mouse_callback.IsNull()) return;
  Regs r;
  r.ax = mask;
  r.bx = test.mouse_buttons;
  r.cx = static_cast<uint16_t>(test.mouse_x);
  r.dx = static_cast<uint16_t>(test.mouse_y);
  asm volatile("cli");
  pc.mouse_callback.code(pc, r, pc.mouse_callback.data);
  asm volatile("sti");
}

}  // namespace

bool TestKeyPort(Pc&, uint8_t& value) {
  if (!test.injecting) return false;
  value = test.port60;
  return true;
}

bool TestKeyChain(Pc& pc, const Vector& v) {
  if (!test.injecting || !(v == test.bios_keyboard)) return false;
  BiosKey(pc, test.port60);
  return true;
}

namespace {

void WriteSnapshot(Pc& pc, const char* file) {
  uint16_t handle = 0;
  if (DosCreate(pc, file, &handle) != 0) return;
  const uint8_t mode = CurrentVideoMode(pc);
  static uint8_t row[640];
  if (mode == 0x13) {
    DosWrite(pc, handle, RealPtr(pc, 0xA000, 0), 64000);
  } else if (mode >= 0x0D && mode <= 0x12) {
    const uint16_t width = mode == 0x0D ? 320 : 640;
    const uint16_t height = mode <= 0x0E ? 200 : mode <= 0x10 ? 350 : 480;
    const uint8_t planes = mode == 0x0F ? 0x05 : mode == 0x11 ? 0x01 : 0x0F;
    const uint8_t* video = RealPtr(pc, 0xA000, 0);
    for (uint16_t y = 0; y < height; ++y) {
      std::memset(row, 0, width);
      for (uint8_t plane = 0; plane < 4; ++plane) {
        if ((planes & (1 << plane)) == 0) continue;
        OutPort(pc, 0x3CE, 4);
        OutPort(pc, 0x3CF, plane);
        const uint8_t* line = video + y * (width / 8);
        for (uint16_t x = 0; x < width; ++x) {
          if (line[x >> 3] & (0x80 >> (x & 7))) row[x] = static_cast<uint8_t>(row[x] | (1 << plane));
        }
      }
      DosWrite(pc, handle, row, width);
    }
    OutPort(pc, 0x3CE, 4);
    OutPort(pc, 0x3CF, 0);
  } else {
    DosWrite(pc, handle, RealPtr(pc, mode == 7 ? 0xB000 : 0xB800, 0), 4000);
  }
  uint8_t dac[768];
  OutPort(pc, 0x3C7, 0);
  for (uint8_t& v : dac) v = InPort(pc, 0x3C9);
  DosWrite(pc, handle, dac, sizeof dac);
  DosClose(pc, handle);
}

}  // namespace

void TestStart(Pc& pc) {
  uint16_t handle = 0;
  if (DosOpen(pc, "TESTREQ.TXT", 0, &handle) != 0) return;
  static char text[1024];
  uint16_t done = 0;
  DosRead(pc, handle, text, sizeof text - 1, &done);
  DosClose(pc, handle);
  text[done] = 0;
  test.on = true;
  test.bios_keyboard = DosGetVector(pc, 0x09);
  for (char* line = text; *line != 0;) {
    char* end = line;
    while (*end != 0 && *end != '\r' && *end != '\n') ++end;
    const char next = *end;
    *end = 0;
    const char* v = line;
    if (StartsWith(line, "ticks=")) {
      v += 6;
      const uint32_t ticks = Number(v);
      // Right after a tick, as the virtual PC starts: the next one is a whole
      // period away, so the time of day at any later moment matches.
      const uint32_t before = Ticks(pc);
      while (Ticks(pc) == before) {}
      RealFrame f = Frame(pc);
      f.eax = 0x0100;
      f.ecx = ticks >> 16;
      f.edx = ticks & 0xFFFF;
      RealInt(pc, 0x1A, f);
    } else if (StartsWith(line, "heap=")) {
      v += 5;
      pc.heap_cap = Number(v) * 1024u;
    } else if (StartsWith(line, "timeout=")) {
      v += 8;
      test.timeout_ticks = MsToTicks(Milliseconds(v));
    } else if (StartsWith(line, "input=")) {
      ParseInput(line + 6);
    } else if (StartsWith(line, "snapshot=") && test.snapshot_count < kMaxSnapshots) {
      v += 9;
      Snapshot& s = test.snapshots[test.snapshot_count++];
      s.poll = 0;   // 0: at exit
      if (StartsWith(v, "poll:")) {
        v += 5;
        s.poll = Number(v);
      } else if (StartsWith(v, "exit")) {
        v += 4;
      }
      if (*v == '=') ++v;
      size_t n = 0;
      while (v[n] != 0 && n < 12) {
        s.file[n] = v[n];
        ++n;
      }
      s.file[n] = 0;
    }
    line = next == 0 ? end : end + 1;
  }
  test.start_tick = Ticks(pc);
  TestTick(pc);
}

void TestTick(Pc& pc) {
  if (!test.on || test.busy) return;
  test.busy = true;
  const uint32_t elapsed = Ticks(pc) - test.start_tick;
  while (test.key_next < test.key_count && test.keys[test.key_next].tick <= elapsed) {
    const KeyEvent& k = test.keys[test.key_next++];
    if (k.kind >= 3) {
      MouseEvent(pc, k);
      continue;
    }
    if (k.kind != 2) SendCode(pc, k.scan, k.word);
    if (k.kind != 1) SendCode(pc, static_cast<uint8_t>(k.scan | 0x80), 0);
  }
  test.busy = false;
  if (test.timeout_ticks != 0 && elapsed >= test.timeout_ticks && !pc.exiting) Halt(pc, 124);
}

void TestPoll(Pc& pc) {
  if (!test.on) return;
  ++test.polls;
  for (int i = 0; i < test.snapshot_count; ++i) {
    if (test.snapshots[i].poll == test.polls) WriteSnapshot(pc, test.snapshots[i].file);
  }
  TestTick(pc);
}

void TestExit(Pc& pc, uint8_t code) {
  if (!test.on) return;
  for (int i = 0; i < test.snapshot_count; ++i) {
    if (test.snapshots[i].poll == 0) WriteSnapshot(pc, test.snapshots[i].file);
  }
  uint16_t handle = 0;
  if (DosCreate(pc, "TESTOUT.TXT", &handle) != 0) return;
  char text[40] = "exit=";
  char* p = text + 5;
  char digits[12];
  int n = 0;
  uint32_t values[2] = {code, test.polls};
  for (int k = 0; k < 2; ++k) {
    uint32_t v = values[k];
    n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) *p++ = digits[--n];
    if (k == 0) {
      std::memcpy(p, " polls=", 7);
      p += 7;
    }
  }
  *p++ = '\r';
  *p++ = '\n';
  DosWrite(pc, handle, text, static_cast<uint16_t>(p - text));
  DosClose(pc, handle);
}
