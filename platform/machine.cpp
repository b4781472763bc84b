#include "platform/machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr uint32_t kProgramTop = 0x20000;   // the module's code and data below 128 KB
constexpr uint32_t kHeapTop = 0xA0000;

uint8_t DisplayModeAtStart(uint8_t mode) { return mode == 0 ? 3 : mode; }

}  // namespace

uint8_t DisplayCombinationCode(Adapter adapter) {
  switch (adapter) {
    case Adapter::Vga: return 0x08;    // VGA with analogue colour display
    case Adapter::Mcga: return 0x0C;   // MCGA with analogue colour display
    default: return 0;                 // the function is not there
  }
}

void* MachineAlloc(size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr size_t kHuge = size_t{2} << 20;
  const size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
  void* p = std::aligned_alloc(kHuge, rounded);
  if (p == nullptr) throw std::bad_alloc();
  madvise(p, rounded, MADV_HUGEPAGE);   // a hint: without it the pages are small
  return p;
#else
  void* p = std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
#endif
}

void MachineFree::operator()(void* p) const { std::free(p); }

Pc::Pc(const MachineConfig& cfg)
    : config(cfg), profile(*cfg.profile),
      memory(new (MachineAlloc(sizeof(std::array<uint8_t, kMemorySize>))) std::array<uint8_t, kMemorySize>) {
  memory->fill(0);
  // Power-on: the BIOS's and DOS's vectors, each a handler that only returns
  // unless the platform models it.
  for (auto& v : vectors) v = Vector{&BiosIret, nullptr};
  vectors[0x08] = Vector{&BiosInt08, nullptr};
  vectors[0x09] = Vector{&BiosInt09, nullptr};
  vectors[0x10] = Vector{&BiosInt10, nullptr};
  vectors[0x16] = Vector{&BiosInt16, nullptr};
  vectors[0x33] = config.mouse ? Vector{&MouseInt33, nullptr} : Vector{};
  vectors[0x74] = Vector{&MouseIrq, nullptr};
  bios_vectors = vectors;

  mouse.installed = config.mouse;
  mouse.reset_fails = config.mouse_fails;
  mouse.button_count = config.mouse_buttons;

  // The shell's screen: a text mode, with whatever it showed.
  VgaSetMode(*this, DisplayModeAtStart(config.start_mode));

  uint8_t* bda = Linear(kBiosData);
  bda[kBdaKbdHead] = bda[kBdaKbdTail] = kBdaKbdBuffer;
  const uint32_t ticks = static_cast<uint32_t>(
      (static_cast<uint64_t>(config.time_hundredths % 8640000u) * kBiosTicksPerDay + 4320000u) / 8640000u);
  std::memcpy(bda + kBdaTicks, &ticks, 4);

  pit.next_edge = pit.divisor;

  uint32_t heap_size = kHeapTop - kProgramTop;
  if (config.heap_bytes) heap_size = std::min(*config.heap_bytes, heap_size);
  HeapInit(heap, kProgramTop, heap_size);

  // DOS: drives, current directory, environment, command line.
  if (config.drives.empty()) {
    dos.drives['C'] = std::filesystem::current_path().string();
  }
  for (const auto& [letter, dir] : config.drives) dos.drives[letter] = dir;
  dos.current = dos.drives.count('C') ? 'C' : dos.drives.begin()->first;
  std::string cwd = config.cwd;
  if (cwd.size() >= 2 && cwd[1] == ':') {
    dos.current = static_cast<char>(std::toupper(static_cast<unsigned char>(cwd[0])));
    cwd = cwd.substr(2);
  }
  while (!cwd.empty() && cwd.front() == '\\') cwd.erase(cwd.begin());
  while (!cwd.empty() && cwd.back() == '\\') cwd.pop_back();
  for (auto& c : cwd) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  dos.directories[dos.current] = cwd;
  bool has_path = false;
  for (const auto& [name, value] : config.env) {
    std::string upper = name;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "PATH") has_path = true;
    dos.environment += upper + "=" + value;
    dos.environment.push_back('\0');
  }
  if (!has_path) {
    dos.environment += "PATH=";
    dos.environment.push_back('\0');
  }
  dos.environment.push_back('\0');
  dos.args = config.args;

  Reschedule();
}

Pc::~Pc() { DosCloseAll(dos); }

uint32_t Pc::BiosTicks() {
  uint32_t ticks;
  std::memcpy(&ticks, Linear(kBiosData + kBdaTicks), 4);
  return ticks;
}

void Pc::Reschedule() {
  uint64_t next = std::min(pit.next_edge, host_deadline);
  if (input_next < input.size()) next = std::min(next, input[input_next].at);
  if (!keyboard.queue.empty() && !(pic.irr & 2) && !(pic.isr & 2)) {
    next = std::min(next, std::max(keyboard.queue.front().at, keyboard.ready_at));
  }
  if (servicing == 0 && interrupts_enabled && PicPending(pic) >= 0) next = now;
  next_event = next;
}

void Pc::AddInput(const PendingInput& in) {
  auto at = std::upper_bound(input.begin() + static_cast<long>(input_next), input.end(), in.at,
                             [](uint64_t t, const PendingInput& p) { return t < p.at; });
  input.insert(at, in);
  Reschedule();
}

void Pc::Service() {
  ++servicing;
  if (now >= pit.next_edge) {
    // Edges while IRQ 0 still waits are lost; one request is latched.
    const uint64_t missed = (now - pit.next_edge) / pit.divisor;
    pit.next_edge += (missed + 1) * pit.divisor;
    RequestIrq(kIrqTimer);
  }
  while (input_next < input.size() && input[input_next].at <= now) {
    const PendingInput in = input[input_next++];
    switch (in.kind) {
      case PendingInput::Kind::KeyByte:
        keyboard.queue.push_back(KeyByte{in.at, in.code, in.word});
        break;
      case PendingInput::Kind::MouseMove:
        MouseMove(*this, in.dx, in.dy);
        break;
      case PendingInput::Kind::MouseButton:
        MouseButton(*this, in.code, in.down);
        break;
    }
  }
  if (!keyboard.queue.empty() && !(pic.irr & 2) && !(pic.isr & 2) &&
      now >= std::max(keyboard.queue.front().at, keyboard.ready_at)) {
    const KeyByte key = keyboard.queue.front();
    keyboard.queue.pop_front();
    keyboard.data = key.code;
    keyboard.data_word = key.word;
    keyboard.ready_at = now + kPitHz / 1000;
    RequestIrq(kIrqKeyboard);
  }
  if (servicing == 1 && host != nullptr && now >= host_deadline) host->Service(*this);
  --servicing;
  Reschedule();
  if (servicing == 0 && interrupts_enabled) DeliverInterrupts();
}

void Pc::DeliverInterrupts() {
  for (;;) {
    const int irq = PicPending(pic);
    if (irq < 0 || !interrupts_enabled) break;
    pic.irr = static_cast<uint16_t>(pic.irr & ~(1u << irq));
    pic.isr = static_cast<uint16_t>(pic.isr | (1u << irq));
    if (irq >= 8) pic.isr = static_cast<uint16_t>(pic.isr | (1u << kIrqCascade));
    const uint8_t n = static_cast<uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + (irq - 8));
    Regs r;
    interrupts_enabled = false;
    Reschedule();   // what comes due during the handler, now that this request is taken
    const Vector v = vectors[n];
    if (v.code != nullptr) v.code(*this, r, v.data);
    interrupts_enabled = true;   // IRET
    Spend(profile.interrupt);
  }
  Reschedule();
}

void Pc::AdvanceTo(uint64_t target) {
  while (now < target) {
    const uint64_t step = next_event > now ? std::min(target, next_event) : target;
    now = step;
    if (now >= next_event) Service();
  }
}

void Pc::RunExitChain() {
  exiting = true;
  while (!exit_chain.empty()) {
    const ExitEntry entry = exit_chain.back();
    exit_chain.pop_back();
    try {
      entry.step(*this, entry.data);
    } catch (const ProgramEnd&) {
      // A step that ends the program again only ends itself; the rest still run.
    }
  }
  // The run time gives back what it took over itself.
  if (console_hooked) {
    vectors[0x1B] = saved_ctrl_break;
    console_hooked = false;
  }
}

int RunProgram(Pc& pc, int (*main)(Pc&)) {
  int code;
  try {
    code = main(pc);
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  pc.exit_code = code;
  pc.interrupts_enabled = true;
  pc.RunExitChain();
  return code;
}

// --- the boundary's processor and memory calls ------------------------------

namespace {

// Reads one right after another are a busy wait. After an identical read,
// jump to the next change. A loop that read on after bit 0 changed twice
// cannot be waiting for bit 0 (the wait for a blanking edge ends at the
// second change): it waits for bit 3, so jump to the next change of bit 3.
uint8_t ReadInputStatus(Pc& pc) {
  IdleDetector& idle = pc.idle;
  Vga& vga = pc.vga;
  uint8_t value = VgaInputStatus(vga, pc.now);
  const bool spinning = idle.Again(IdleDetector::Source::InputStatus, pc.calls, 1);
  idle.length = spinning ? idle.length + 1 : 0;
  const uint8_t a = idle.earlier[0], b = idle.earlier[1], c = idle.last;
  if (spinning) {
    const bool ignores_bit0 = idle.length >= 3 && a != b && b != c && (((a ^ b) | (b ^ c) | (c ^ value)) & 0x08) == 0;
    if (ignores_bit0) {
      pc.AdvanceTo(VgaNextRetraceChange(pc.now));
      value = VgaInputStatus(vga, pc.now);
    } else if (c == value) {
      pc.AdvanceTo(vga.status_until);   // the next change of what it reads
      value = VgaInputStatus(vga, pc.now);
    }
  }
  idle.earlier[0] = b;
  idle.earlier[1] = c;
  idle.last = value;
  idle.Note(IdleDetector::Source::InputStatus, pc.calls);
  return value;
}

// The three input status reads of a byte written at the start of a blanking,
// in the usual case, at once: right after a write, inside a line's blanking,
// a read; another that sees the same and jumps to the line's start; one that
// sees the picture and jumps to its blanking. Changes nothing and answers
// false when the reads would go any other way or anything comes due.
bool QuickBlankingWait(Pc& pc) {
  IdleDetector& idle = pc.idle;
  const uint64_t calls = pc.calls;
  if (idle.Again(IdleDetector::Source::InputStatus, calls + 1, 1)) return false;   // the first read would spin on
  const uint32_t cost = pc.profile.port;
  uint32_t fraction = pc.cost_fraction + cost;
  const uint64_t first = pc.now + (fraction >> 8);
  fraction = (fraction & 0xFF) + cost;
  const uint64_t second = first + (fraction >> 8);
  fraction = (fraction & 0xFF) + cost;
  uint64_t line = 0, blank = 0, blank_end = 0;
  if (!VgaInLineBlanking(first, line, blank, blank_end) || second >= line || blank >= pc.next_event) return false;
  const uint64_t third = line + (fraction >> 8);
  if (third >= blank) return false;
  pc.now = blank;
  pc.cost_fraction = fraction & 0xFF;
  pc.calls = calls + 3;
  idle.length = 2;
  idle.earlier[0] = 0x01;   // the first read: blanking
  idle.earlier[1] = 0x00;   // the second, after its jump: the picture
  idle.last = 0x01;         // the third, after its jump: blanking
  idle.Note(IdleDetector::Source::InputStatus, calls + 3);
  pc.vga.status = 0x01;   // as the third read left it after its jump
  pc.vga.status_until = blank_end;
  return true;
}

}  // namespace

uint8_t InPort(Pc& pc, uint16_t port) {
  pc.Spend(pc.profile.port);
  if (port == 0x3DA) return ReadInputStatus(pc);
  switch (port) {
    case 0x20: case 0x21: case 0xA0: case 0xA1:
      return PicRead(pc, port);
    case 0x40: case 0x41: case 0x42: case 0x43:
      return PitRead(pc, port);
    case 0x60:
      return KeyboardRead(pc);
    default:
      if (port >= 0x3C0 && port <= 0x3DF) return VgaRead(pc, port);
      return 0xFF;
  }
}

void OutPort(Pc& pc, uint16_t port, uint8_t value) {
  pc.Spend(pc.profile.port);
  if (port == 0x3C9) {   // the DAC's data: whole palettes go through here
    VgaWriteDac(pc.vga, value);
    return;
  }
  switch (port) {
    case 0x20: case 0x21: case 0xA0: case 0xA1:
      PicWrite(pc, port, value);
      break;
    case 0x40: case 0x41: case 0x42: case 0x43:
      PitWrite(pc, port, value);
      break;
    default:
      if (port >= 0x3C0 && port <= 0x3DF) VgaWrite(pc, port, value);
      break;
  }
}

void OutPortBytes(Pc& pc, uint16_t port, const uint8_t* data, uint32_t count) {
  if (port >= 0x3C0 && port <= 0x3DF) {
    VgaWriteBytes(pc, port, data, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) OutPort(pc, port, data[i]);
}

void OutPortBytesInBlanking(Pc& pc, uint16_t port, const uint8_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!QuickBlankingWait(pc)) {
      while ((InPort(pc, 0x3DA) & 0x01) != 0) {}
      while ((InPort(pc, 0x3DA) & 0x01) == 0) {}
    }
    OutPort(pc, port, data[i]);
  }
}

void DisableInterrupts(Pc& pc) {
  pc.Spend(pc.profile.call);
  pc.interrupts_enabled = false;
}

void EnableInterrupts(Pc& pc) {
  pc.interrupts_enabled = true;
  pc.Spend(pc.profile.call);
  if (pc.servicing == 0) pc.DeliverInterrupts();
}

void WaitForInterrupt(Pc& pc) {
  pc.Spend(pc.profile.call);
  if (pc.next_event > pc.now) pc.now = pc.next_event;
  pc.Service();
}

void Intr(Pc& pc, uint8_t n, Regs& r) {
  pc.Spend(pc.profile.interrupt);
  const Vector v = pc.vectors[n];
  if (v.code == nullptr) return;   // a null vector would crash the real machine; here it does nothing
  const bool enabled = pc.interrupts_enabled;
  v.code(pc, r, v.data);
  pc.interrupts_enabled = enabled;
}

void CallVector(Pc& pc, const Vector& v, Regs& r) {
  pc.Spend(pc.profile.call);
  if (v.code == nullptr) return;
  const bool enabled = pc.interrupts_enabled;
  v.code(pc, r, v.data);
  pc.interrupts_enabled = enabled;
}

uint8_t* RealPtr(Pc& pc, uint16_t seg, uint16_t off) {
  return pc.Linear((static_cast<uint32_t>(seg) << 4) + off);
}

namespace {

uint64_t WorkCost(const Pc& pc, Work kind, uint32_t amount) {
  const uint64_t unit = kind == Work::VideoBytes ? pc.profile.video_byte : pc.profile.memory_byte;
  return unit * amount + pc.profile.call;
}

// Work shorter than half a timer period is spent at once; longer work would
// swallow timer edges that way (at the fast rate a period is only 1193 clocks).
uint64_t WorkSpentAtOnce(const Pc& pc) {
  return std::min<uint64_t>(1u << 20, static_cast<uint64_t>(pc.pit.divisor) << 7);
}

}  // namespace

void ChargeWork(Pc& pc, Work kind, uint32_t amount) {
  const uint64_t cost = WorkCost(pc, kind, amount);
  if (cost < WorkSpentAtOnce(pc)) {
    pc.Spend(static_cast<uint32_t>(cost));
  } else {
    // Long work: let interrupts come in at their times on the way.
    pc.AdvanceTo(pc.now + (cost >> 8));
  }
}

uint32_t ChargeWorkQuietly(Pc& pc, Work kind, uint32_t amount, uint32_t count) {
  const uint64_t cost = WorkCost(pc, kind, amount);
  if (cost >= WorkSpentAtOnce(pc)) return 0;
  return pc.SpendQuietly(static_cast<uint32_t>(cost), count);
}

void NoteInputPoll(Pc& pc) {
  ++pc.input_polls;
  if (pc.host != nullptr) pc.host->InputPoll(pc, pc.input_polls);
  pc.Spend(pc.profile.call);
}
