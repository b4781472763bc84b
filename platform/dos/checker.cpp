// CHECKVEC FILE: writes what a module must leave as it found it: the timer,
// keyboard and mouse vectors, the mouse driver's event routine and the
// timer's rate (the highest count seen in channel 0, about the divisor).
#include "frame/module.h"
#include "platform/dos/dos_pc.h"

namespace {

char* Hex(char* p, uint16_t v) {
  for (int shift = 12; shift >= 0; shift -= 4) {
    const uint8_t d = static_cast<uint8_t>((v >> shift) & 15);
    *p++ = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
  }
  return p;
}

char* Decimal(char* p, uint32_t v) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

char* Text(char* p, const char* s) {
  while (*s != 0) *p++ = *s++;
  return p;
}

char* Far(char* p, uint16_t seg, uint16_t off) {
  p = Hex(p, seg);
  *p++ = ':';
  return Hex(p, off);
}

uint32_t HighestCount(Pc& pc) {
  uint32_t highest = 0;
  for (uint16_t i = 0; i < 30000; ++i) {
    asm volatile("cli");
    OutPort(pc, 0x43, 0x00);
    const uint8_t lo = InPort(pc, 0x40);
    const uint8_t hi = InPort(pc, 0x40);
    asm volatile("sti");
    const uint32_t count = static_cast<uint32_t>(lo | (hi << 8));
    if (count > highest) highest = count;
  }
  return highest;
}

int CheckerMain(Pc& pc) {
  uint8_t name[256];
  ParamStr(pc, 1, name);
  if (name[0] == 0) return 2;
  name[name[0] + 1] = 0;
  char out[256];
  char* p = out;
  static constexpr uint8_t kVectors[] = {0x08, 0x09, 0x33};
  for (uint8_t n : kVectors) {
    RealFrame f = Frame(pc);
    f.eax = 0x3500u | n;
    RealInt(pc, 0x21, f);
    p = Hex(p, n);
    *p++ = '=';
    p = Far(p, f.es, static_cast<uint16_t>(f.ebx));
    p = Text(p, "\r\n");
  }
  // The event routine: swapped out and straight back in.
  RealFrame f = Frame(pc);
  f.eax = 0x0014;
  f.ecx = 0;
  f.edx = 0;
  f.es = 0;
  RealInt(pc, 0x33, f);
  const uint16_t mask = static_cast<uint16_t>(f.ecx), seg = f.es, off = static_cast<uint16_t>(f.edx);
  RealFrame back = Frame(pc);
  back.eax = 0x0014;
  back.ecx = mask;
  back.edx = off;
  back.es = seg;
  RealInt(pc, 0x33, back);
  // With no events asked for, the routine is none, whatever pointer is left.
  p = Text(p, "callback=");
  if (mask == 0) {
    p = Text(p, "none");
  } else {
    p = Far(p, seg, off);
    p = Text(p, " mask=");
    p = Hex(p, mask);
  }
  p = Text(p, "\r\nrate=");
  p = Decimal(p, HighestCount(pc));
  p = Text(p, "\r\n");
  uint16_t handle = 0;
  if (DosCreate(pc, reinterpret_cast<const char*>(name + 1), &handle) != 0) return 1;
  DosWrite(pc, handle, out, static_cast<uint16_t>(p - out));
  DosClose(pc, handle);
  return 0;
}

}  // namespace

extern const ModuleInfo kCheckerModule;
const ModuleInfo kCheckerModule = {"checkvec", &CheckerMain, nullptr};
