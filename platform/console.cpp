// The run time's console library: text output through the BIOS's text screen,
// key tests, a pause and clearing the screen.

#include "platform/machine.h"
#include "platform/runtime_common.h"

namespace {

void CtrlBreak(Pc&, Regs&, void*) {}   // the library only notes a break; the modules never ask

void PutChar(Pc& pc, char c) {
  uint8_t* bda = pc.Linear(kBiosData);
  PutTextChar(pc.Linear(kVideoText), bda[kBdaCursor], bda[kBdaCursor + 1], IsTextMode(pc.VideoMode()), c);
}

}  // namespace

void ConsoleStart(Pc& pc) {
  pc.Spend(pc.profile.call);
  const uint8_t mode = pc.VideoMode();
  if (mode > 3 && mode != 7) {
    Regs r;
    r.ax = 0x0003;
    Intr(pc, 0x10, r);
  }
  if (!pc.console_hooked) {
    pc.saved_ctrl_break = pc.vectors[0x1B];
    pc.vectors[0x1B] = Vector{&CtrlBreak, nullptr};
    pc.console_hooked = true;
  }
}

void ConsoleWriteLine(Pc& pc, const char* text, uint16_t length) {
  pc.Spend(pc.profile.bios_video);
  std::string line(text, length);
  for (char c : line) PutChar(pc, c);
  PutChar(pc, '\r');
  PutChar(pc, '\n');
  pc.text_lines.push_back(line);
  if (pc.host != nullptr) pc.host->TextLine(pc, line);
}

bool ConsoleKeyPressed(Pc& pc) {
  Regs r;
  r.ax = 0x0100;
  Intr(pc, 0x16, r);
  const bool waiting = (r.flags & kZeroFlag) == 0;
  // Asked again and again with nothing there: a busy wait for the next interrupt.
  constexpr auto kKeyTest = IdleDetector::Source::KeyTest;
  if (!waiting && pc.idle.Again(kKeyTest, pc.calls, 2)) WaitForInterrupt(pc);
  pc.idle.Note(kKeyTest, pc.calls);
  return waiting;
}

uint8_t ConsoleReadKey(Pc& pc) { return ReadKeyThroughBios(pc, pc.console_scan); }

void ConsoleDelay(Pc& pc, uint16_t ms) {
  pc.Spend(pc.profile.call);
  pc.AdvanceTo(pc.now + static_cast<uint64_t>(ms) * kPitHz / 1000);
}

void ConsoleClearScreen(Pc& pc) {
  pc.Spend(pc.profile.bios_video);
  if (IsTextMode(pc.VideoMode())) {
    uint8_t* text = pc.Linear(kVideoText);
    for (int i = 0; i < 80 * 25; ++i) {
      text[i * 2] = ' ';
      text[i * 2 + 1] = 0x07;
    }
  }
  uint8_t* bda = pc.Linear(kBiosData);
  bda[kBdaCursor] = bda[kBdaCursor + 1] = 0;
  ++pc.vga.changes;
}
