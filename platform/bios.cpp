// The BIOS's own interrupt handlers: timer tick, keyboard, video, keyboard service.
#include <algorithm>
#include <cstring>

#include "platform/machine.h"

namespace {

// Set-1 scan code -> ASCII without and with shift (0: no character).
struct KeyChars { char normal, shifted; };
// Indexed directly by scan code, so the order of the rows is the keyboard's: entry 10h is Q, entry
// 1Eh is A. Tab's shifted entry is 0, yet its normal one isn't, so Shift-Tab still yields a key
// word, 0F00h.
constexpr KeyChars kKeyChars[0x3A] = {
    {0, 0},     {27, 27},   {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'},  {'6', '^'},
    {'7', '&'}, {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}, {8, 8},      {9, 0},
    {'q', 'Q'}, {'w', 'W'}, {'e', 'E'}, {'r', 'R'}, {'t', 'T'}, {'y', 'Y'}, {'u', 'U'},  {'i', 'I'},
    {'o', 'O'}, {'p', 'P'}, {'[', '{'}, {']', '}'}, {13, 13},   {0, 0},     {'a', 'A'},  {'s', 'S'},
    {'d', 'D'}, {'f', 'F'}, {'g', 'G'}, {'h', 'H'}, {'j', 'J'}, {'k', 'K'}, {'l', 'L'},  {';', ':'},
    {'\'', '"'}, {'`', '~'}, {0, 0},    {'\\', '|'}, {'z', 'Z'}, {'x', 'X'}, {'c', 'C'}, {'v', 'V'},
    {'b', 'B'}, {'n', 'N'}, {'m', 'M'}, {',', '<'}, {'.', '>'}, {'/', '?'}, {0, 0},      {'*', '*'},
    {0, 0},     {' ', ' '},
};

// The bit positions are those of the shift-flag byte in the BIOS data area, which BiosInt09
// updates and INT 16h function 02h hands out unchanged.
constexpr uint8_t kShiftRight = 0x01, kShiftLeft = 0x02, kCtrl = 0x04, kAlt = 0x08;

}  // namespace

// The BIOS key word for a make code, or 0 when the key gives none.
uint16_t BiosKeyWord(uint8_t scan, uint8_t shifts) {
  if (scan < 0x3A) {
    const KeyChars& k = kKeyChars[scan];
    if (k.normal == 0 && scan != 0x0F) return 0;   // shifts and the like
    char c = (shifts & (kShiftLeft | kShiftRight)) ? k.shifted : k.normal;
    // Alt is tested first and so wins over Ctrl and Shift: Alt-A gives 1E00h, a scan code with no
    // character. Ctrl folds either case of a letter to 1..26, so Ctrl-C is 2E03h; other keys keep
    // their character under Ctrl.
    if (shifts & kAlt) c = 0;
    else if ((shifts & kCtrl) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 1);
    else if ((shifts & kCtrl) && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 1);
    return Word(scan, static_cast<uint8_t>(c));
  }
  // Each modifier moves the ten keys to a block of their own: F1 (3Bh) becomes 54h with Shift, 5Eh
  // with Ctrl and 68h with Alt. The blocks don't overlap, so the word alone tells which modifier
  // was held.
  if (scan >= 0x3B && scan <= 0x44) {   // F1..F10
    if (shifts & kAlt) return Word(static_cast<uint8_t>(scan + 0x2D), 0);
    if (shifts & kCtrl) return Word(static_cast<uint8_t>(scan + 0x23), 0);
    if (shifts & (kShiftLeft | kShiftRight)) return Word(static_cast<uint8_t>(scan + 0x19), 0);
    return Word(scan, 0);
  }
  // The shift state plays no part here. Only minus and plus carry a character; Home, for one, is
  // 4700h.
  if (scan >= 0x47 && scan <= 0x53) {   // keypad: cursor keys without Num Lock
    if (scan == 0x4A) return Word(scan, '-');
    if (scan == 0x4E) return Word(scan, '+');
    return Word(scan, 0);
  }
  if (scan == 0x57) return 0x8500;   // F11
  if (scan == 0x58) return 0x8600;   // F12
  return 0;
}

namespace {

// Gives a reference into the machine's own memory, so an assignment is at once visible to code
// that reads the BIOS data area itself. The keyboard head and tail are offsets of the same kind,
// which is why they can be passed back in here.
uint16_t& BdaWord(Pc& pc, uint16_t offset) {
  return *reinterpret_cast<uint16_t*>(pc.Linear(kBiosData + offset));
}

// Coordinates are unsigned, so a negative one arrives as a large number and fails the upper bound
// test. In mode 13h all eight bits of the colour are stored; the XOR meaning of bit 7 applies to
// the planar modes alone.
void PixelWrite(Pc& pc, uint16_t x, uint16_t y, uint8_t colour) {
  const uint8_t mode = pc.VideoMode();
  const PlanarMode* planar = FindPlanarMode(mode);
  if (planar == nullptr) {
    if (mode == 0x13 && x < 320 && y < 200) pc.Linear(kVideoGraphics)[y * 320 + x] = colour;
    return;
  }
  if (x >= planar->width || y >= planar->height) return;
  const uint8_t mask = planar->planes;
  uint8_t& cell = pc.vga.planar[y * kPlanarStride + x];
  const uint8_t before = cell;
  // XOR drawing undoes itself: with planes 0Fh, colour 83h turns a cell of 5 into 6, and the same
  // call again brings back 5.
  cell = (colour & 0x80) ? static_cast<uint8_t>(cell ^ (colour & mask)) : static_cast<uint8_t>(colour & mask);
  // A write that leaves the cell as it was neither moves the change counter nor marks the spot.
  if (cell != before) {
    ++pc.vga.changes;
    VgaMarkPlanar(pc.vga, x, y);
  }
}

// Off the screen, and in modes that are neither planar nor 13h, the answer is 0.
uint8_t PixelRead(Pc& pc, uint16_t x, uint16_t y) {
  const uint8_t mode = pc.VideoMode();
  const PlanarMode* planar = FindPlanarMode(mode);
  if (planar == nullptr) return (mode == 0x13 && x < 320 && y < 200) ? pc.Linear(kVideoGraphics)[y * 320 + x] : 0;
  if (x < planar->width && y < planar->height) return pc.vga.planar[y * kPlanarStride + x];
  return 0;
}

}  // namespace

// Only a cache hint for the cell that PixelWrite will use: it changes no pixel and charges no
// virtual time.
void PrefetchPixel(Pc& pc, uint16_t x, uint16_t y) {
  // Off the screen it asks for some pixel in it: a hint needs no branch that
  // a star leaving the screen would mispredict.
  const uint32_t i = std::min<uint32_t>(uint32_t{y} * kPlanarStride + x, pc.vga.planar.size() - 1);
  // The second argument announces a write rather than a read.
  __builtin_prefetch(&pc.vga.planar[i], 1);
}

void BiosIret(Pc&, Regs&, void*) {}

// The new count is stored before INT 1Ch, so a routine hooked there already sees this tick. It
// gets registers of its own, which keeps its changes away from the interrupted code, and the
// end-of-interrupt goes out only after it returns.
void BiosInt08(Pc& pc, Regs&, void*) {
  uint32_t ticks = pc.BiosTicks() + 1;
  // At the day's end the count restarts at 0 and the midnight flag is raised; nothing here lowers
  // it again.
  if (ticks >= kBiosTicksPerDay) {
    ticks = 0;
    pc.Linear(kBiosData)[kBdaMidnight] = 1;
  }
  std::memcpy(pc.Linear(kBiosData + kBdaTicks), &ticks, 4);
  Regs r;
  Intr(pc, 0x1C, r);
  OutPort(pc, 0x20, kEoi);
}

// A ring of key words between two offsets. Equal head and tail mean empty, so one slot must stay
// unused: a key that would make them meet is refused and the buffer is left alone.
bool BiosKeyboardPutWord(Pc& pc, uint16_t word) {
  uint16_t& tail = BdaWord(pc, kBdaKbdTail);
  const uint16_t head = BdaWord(pc, kBdaKbdHead);
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next >= kBdaKbdBufferEnd) next = kBdaKbdBuffer;
  if (next == head) return false;   // full: the BIOS beeps and drops the key
  BdaWord(pc, tail) = word;
  tail = next;
  return true;
}

void BiosKeyboardPut(Pc& pc, uint16_t word) { BiosKeyboardPutWord(pc, word); }

// Adding the span keeps the difference from going negative once the tail has wrapped. In a 32-byte
// ring with head at 28 and tail at 2, (2 - 28 + 32) % 32 is 6 bytes, or 3 keys.
int BiosKeysInBuffer(Pc& pc) {
  const int head = BdaWord(pc, kBdaKbdHead), tail = BdaWord(pc, kBdaKbdTail);
  const int span = kBdaKbdBufferEnd - kBdaKbdBuffer;
  return ((tail - head + span) % span) / 2;
}

// Bit 7 of the code marks a release. Shift keys change the flag byte on both edges, other keys act
// on the press alone. An E0h prefix has bit 7 set and matches no shift key, so it falls through
// without effect.
void BiosInt09(Pc& pc, Regs&, void*) {
  const uint8_t code = InPort(pc, 0x60);
  uint8_t& shifts = pc.Linear(kBiosData)[kBdaShiftFlags];
  const bool release = (code & 0x80) != 0;
  const uint8_t scan = code & 0x7F;
  uint8_t flag = 0;
  if (scan == 0x2A) flag = kShiftLeft;
  else if (scan == 0x36) flag = kShiftRight;
  else if (scan == 0x1D) flag = kCtrl;
  else if (scan == 0x38) flag = kAlt;
  if (flag != 0) {
    shifts = release ? static_cast<uint8_t>(shifts & ~flag) : static_cast<uint8_t>(shifts | flag);
  } else if (!release) {
    // Ctrl-Break calls INT 1Bh in place of storing a key.
    if ((shifts & kCtrl) && scan == 0x46) {   // Ctrl-Break
      Regs r;
      Intr(pc, 0x1B, r);
    } else {
      // A key word supplied along with the scan code takes precedence over the table.
      const uint16_t word = pc.keyboard.data_word != 0 ? pc.keyboard.data_word : BiosKeyWord(scan, shifts);
      if (word != 0) BiosKeyboardPutWord(pc, word);
    }
  }
  // Reached on every path, including releases and dropped keys; the controller holds back further
  // keyboard interrupts until it gets this.
  OutPort(pc, 0x20, kEoi);
}

void BiosInt16(Pc& pc, Regs& r, void*) {
  pc.Spend(pc.profile.call);
  uint16_t& head = BdaWord(pc, kBdaKbdHead);
  switch (Hi(r.ax)) {
    case 0x00:
    case 0x10: {
      // Waits for a keystroke: the processor halts until the next interrupt.
      const bool enabled = pc.interrupts_enabled;
      // The key can only arrive through an interrupt, so a caller that has them disabled would
      // wait for ever. Its own setting is put back afterwards.
      pc.interrupts_enabled = true;
      while (head == BdaWord(pc, kBdaKbdTail)) WaitForInterrupt(pc);
      pc.interrupts_enabled = enabled;
      // `head` is a reference to the word in the BIOS data area, so moving it on is what takes the
      // key out of the buffer.
      r.ax = BdaWord(pc, head);
      head = static_cast<uint16_t>(head + 2);
      if (head >= kBdaKbdBufferEnd) head = kBdaKbdBuffer;
      break;
    }
    case 0x01:
    case 0x11:
      // Only a look: the key stays in the buffer for function 00h. With none waiting, the zero
      // flag is set and AX is left as it was.
      if (head == BdaWord(pc, kBdaKbdTail)) {
        r.flags |= kZeroFlag;
      } else {
        r.flags = static_cast<uint16_t>(r.flags & ~kZeroFlag);
        r.ax = BdaWord(pc, head);
      }
      break;
    case 0x02:
      r.ax = Word(Hi(r.ax), pc.Linear(kBiosData)[kBdaShiftFlags]);
      break;
    default:
      break;
  }
}

void BiosInt10(Pc& pc, Regs& r, void*) {
  const uint8_t function = Hi(r.ax);
  // The pixel calls first: a module may make tens of thousands a second.
  if (function == 0x0C) {
    // Pixel calls return before the general charge further down, so they pay only this smaller
    // rate.
    pc.Spend(IsPlanarMode(pc.VideoMode()) ? pc.profile.bios_pixel : pc.profile.bios_video / 4);
    PixelWrite(pc, r.cx, r.dx, Lo(r.ax));
    return;
  }
  if (function == 0x0D) {
    pc.Spend(IsPlanarMode(pc.VideoMode()) ? pc.profile.bios_pixel_read : pc.profile.bios_video / 4);
    r.ax = Word(Hi(r.ax), PixelRead(pc, r.cx, r.dx));
    return;
  }
  uint8_t* bda = pc.Linear(kBiosData);
  pc.Spend(pc.profile.bios_video);
  switch (function) {
    case 0x00:
      VgaSetMode(pc, Lo(r.ax));
      // Comes on top of the charge above, so a mode change costs 21 times bios_video.
      pc.Spend(pc.profile.bios_video * 20);   // clearing video memory
      break;
    case 0x02:   // set cursor position (page 0 only)
      // Column first, then row, the order in which the console's text output reads them too.
      bda[kBdaCursor] = Lo(r.dx);
      bda[kBdaCursor + 1] = Hi(r.dx);
      break;
    case 0x03:
      r.dx = Word(bda[kBdaCursor + 1], bda[kBdaCursor]);
      // A constant cursor shape, since function 01h isn't handled here.
      r.cx = 0x0607;
      break;
    case 0x0F:
      r.ax = Word(bda[kBdaColumns], bda[kBdaVideoMode]);
      r.bx = Word(0, Lo(r.bx));
      break;
    case 0x10: {
      const uint8_t sub = Lo(r.ax);
      const uint8_t* table = static_cast<const uint8_t*>(r.ptr);
      // `ptr` stands in for the caller's table address. The table must hold three bytes for each
      // of the CX registers; its length can't be checked here.
      if (sub == 0x12 && table != nullptr) {   // set a block of DAC registers
        for (uint32_t i = 0; i < r.cx; ++i) {
          // Register numbers wrap at 256: BX = 250 with CX = 10 covers 250 to 255 and then 0 to 3.
          const uint32_t reg = (r.bx + i) & 0xFF;
          for (int c = 0; c < 3; ++c) pc.vga.dac[reg * 3 + c] = table[i * 3 + c] & 0x3F;
        }
        ++pc.vga.changes;
        pc.Spend(pc.profile.port * 3 * r.cx);
      } else if (sub == 0x17 && r.ptr != nullptr) {   // read a block of DAC registers
        uint8_t* out = static_cast<uint8_t*>(r.ptr);
        for (uint32_t i = 0; i < r.cx; ++i) {
          const uint32_t reg = (r.bx + i) & 0xFF;
          for (int c = 0; c < 3; ++c) out[i * 3 + c] = pc.vga.dac[reg * 3 + c];
        }
        pc.Spend(pc.profile.port * 3 * r.cx);
      } else if (sub == 0x00) {   // one attribute (palette) register
        // BL picks the register and BH gives its value, cut to six bits. Numbers from 17 up are
        // ignored.
        if (Lo(r.bx) < 17) pc.vga.attribute[Lo(r.bx)] = Hi(r.bx) & 0x3F;
        ++pc.vga.changes;
      }
      break;
    }
    case 0x12:   // alternate select; BL = 10h asks for the EGA's configuration
      if (Lo(r.bx) == 0x10) {
        const Adapter a = pc.config.adapter;
        if (a == Adapter::Vga || a == Adapter::Ega || a == Adapter::Ega64 || a == Adapter::EgaMono) {
          r.bx = Word(a == Adapter::EgaMono ? 1 : 0, a == Adapter::Ega64 ? 0 : 3);   // BH mono, BL memory
          r.cx = a == Adapter::EgaMono ? 0x000B : 0x0009;   // feature bits, switch setting
        }   // anything older leaves BL at 10h: no EGA BIOS
      }
      break;
    case 0x1A:
      if (Lo(r.ax) == 0x00) {
        const uint8_t code = DisplayCombinationCode(pc.config.adapter);
        // AL = 1Ah tells the caller that the function exists. For an adapter with no code AX stays
        // unchanged, which reads as an older BIOS.
        if (code != 0) {
          r.ax = Word(Hi(r.ax), 0x1A);
          r.bx = code;
        }
      }
      break;
    default:
      break;
  }
}

// Reading doesn't use the byte up, so repeated reads give the same one.
uint8_t KeyboardRead(Pc& pc) { return pc.keyboard.data; }
