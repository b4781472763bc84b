/*
 * Starts the frame's services for one module and holds its small start-up checks; the machine is
 * bound first because StartTicks already reaches it through s.pc.
 */
#include "frame/lifecycle.h"

#include <cstring>

const char kAdapterMessage[] = "This program requires a VGA/MCGA card.";

void BindSaver(Saver& s, Pc& pc) { s.pc = &pc; }

void StartSaver(Saver& s, Pc& pc, const uint8_t* signature) {
  BindSaver(s, pc);
  ConsoleStart(pc);
  StartTicks(s);
  StartGraphics(s);
  StartEvents(s);
  CopySignature(s, signature);
}

void CopySignature(Saver& s, const uint8_t* signature) {
  // The + 1 takes in the length byte: length 5 copies 6 bytes, and 255 fills the array.
  std::memcpy(s.signature, signature, static_cast<size_t>(signature[0]) + 1);
}

bool HasVgaOrMcga(Saver& s) {
  if (s.gfx.vga_kind != 0) return true;
  ConsoleWriteLine(*s.pc, kAdapterMessage, sizeof kAdapterMessage - 1);
  return false;
}

void KeyFlush(Saver& s) {
  if (ConsoleKeyPressed(*s.pc)) ConsoleReadKey(*s.pc);
}
