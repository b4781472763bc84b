// platform/pc.h on a real PC under DOS: port instructions, INT calls through
// the vector table, DOS memory and the run time's own library.
#include <cstring>

#include "platform/dos/dos_pc.h"
#include "platform/runtime_common.h"

extern "C" {
void InterruptEntry0();
void InterruptEntry1();
void InterruptEntry2();
void InterruptEntry3();
void InterruptEntry4();
void InterruptEntry5();
void MouseEntry();
void IretStub();
extern uint16_t mouse_regs[4];
// A symbol whose address is itself the number: DosStart converts it to an integer and never reads
// the array.
extern uint8_t __program_paragraphs[];
}

namespace {

// The one machine state. Code entered from an interrupt or the mouse driver has no Pc to be
// handed, so DispatchInterrupt and DispatchMouse take it from here.
Pc the_pc;

using Entry = void (*)();
// Position i belongs to pc.slots[i]. SlotAt and DosSetVector both rely on this pairing, so the
// order has to match the slot number each entry passes on.
constexpr Entry kEntries[kInterruptSlots] = {&InterruptEntry0, &InterruptEntry1, &InterruptEntry2,
                                             &InterruptEntry3, &InterruptEntry4, &InterruptEntry5};

// Keeps the low 16 bits as the offset within segment pc.ds, which means the entry stubs have to
// lie in the first 64 KB of the program.
uint16_t CodeOffset(Entry e) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(e)); }

// A vector that is not one of the program's own: a far address called as is.
void RealVectorCode(Pc& pc, Regs& r, void* data);

// Packs the far address into the data pointer, segment in the high half: F000:FF53 becomes
// 0xF000FF53. ToFar undoes it. The address 0:0 becomes an empty Vector, which CallVector ignores.
Vector FromFar(FarPointer p) {
  if (p.seg == 0 && p.off == 0) return Vector{};
  const uintptr_t packed = (static_cast<uintptr_t>(p.seg) << 16) | p.off;
  return Vector{&RealVectorCode, reinterpret_cast<void*>(packed)};
}

// Only meaningful for a Vector built by FromFar; for one of the program's own handlers, data is
// that handler's private pointer and not an address to split.
FarPointer ToFar(const Vector& v) {
  const auto packed = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v.data));
  return FarPointer{static_cast<uint16_t>(packed & 0xFFFF), static_cast<uint16_t>(packed >> 16)};
}

// Reads the table in low memory directly, four bytes a vector with the offset word first: vector
// 21h sits at 0x84.
FarPointer ReadIvt(Pc& pc, uint8_t n) {
  const uint8_t* p = FlatOf(pc, n * 4u);
  return FarPointer{static_cast<uint16_t>(p[0] | (p[1] << 8)), static_cast<uint16_t>(p[2] | (p[3] << 8))};
}

// Recognises the program's own stubs by segment and offset. Slots not in use are passed over, so a
// stub left in the table after its slot is released counts as foreign.
int SlotAt(Pc& pc, FarPointer p) {
  if (p.seg != pc.ds) return -1;
  for (int i = 0; i < kInterruptSlots; ++i) {
    if (pc.slots[i].used && CodeOffset(kEntries[i]) == p.off) return i;
  }
  return -1;
}

// Calls a far routine with the registers of r (segments as set in f) and
// hands the registers it leaves back in r.
void CallWithRegs(RealFrame& f, FarPointer target, Regs& r) {
  // Only the general registers come from r; ds and es stay as the caller prepared them in f. On
  // the way back the values are cut to 16 bits, and the segments the routine leaves remain in f
  // alone.
  f.eax = r.ax;
  f.ebx = r.bx;
  f.ecx = r.cx;
  f.edx = r.dx;
  f.esi = r.si;
  f.edi = r.di;
  f.off = target.off;
  f.seg = target.seg;
  RealCall(&f);
  r.ax = static_cast<uint16_t>(f.eax);
  r.bx = static_cast<uint16_t>(f.ebx);
  r.cx = static_cast<uint16_t>(f.ecx);
  r.dx = static_cast<uint16_t>(f.edx);
  r.si = static_cast<uint16_t>(f.esi);
  r.di = static_cast<uint16_t>(f.edi);
  r.flags = f.flags;
}

void CallFar(Pc& pc, FarPointer target, Regs& r) {
  RealFrame f = Frame(pc);
  CallWithRegs(f, target, r);
}

void RealVectorCode(Pc& pc, Regs& r, void* data) { CallFar(pc, ToFar(Vector{nullptr, data}), r); }

// Goes through DOS function 25h, which takes the vector number in AL and the new address in DS:DX,
// hence the replaced ds in the frame.
void SetIvt(Pc& pc, uint8_t n, FarPointer p) {
  RealFrame f = Frame(pc);
  f.eax = 0x2500u | n;
  f.ds = p.seg;
  f.edx = p.off;
  RealInt(pc, 0x21, f);
}

void ExitHeapFailure(Pc& pc) { RunError(pc, 203); }

// The heap: first fit over a free list sorted by address, in 8-byte units.
constexpr uint32_t kGrain = 8;
// Rounds up to whole units: 13 gives 16, and 16 stays 16. Zero would stay zero, so GetMem and
// FreeMem turn it into 1 first.
uint32_t Round(uint32_t size) { return (size + kGrain - 1) & ~(kGrain - 1); }

void HeapStart(Pc& pc) {
  // The flag is set before any DOS call, so the heap is set up once at most. If DOS has no memory
  // to give, the free list stays empty and GetMem ends with error 203.
  if (pc.heap_ready) return;
  pc.heap_ready = true;
  RealFrame f = Frame(pc);
  f.eax = 0x4800;
  // A request for 0xFFFF paragraphs cannot succeed; DOS refuses it and reports the largest free
  // block in BX. The second call then asks for exactly that much, or for the cap if it is smaller.
  f.ebx = 0xFFFF;
  RealInt(pc, 0x21, f);
  uint32_t paragraphs = static_cast<uint16_t>(f.ebx);
  if (pc.heap_cap != 0 && paragraphs > (pc.heap_cap + 15) / 16) paragraphs = (pc.heap_cap + 15) / 16;
  if (paragraphs == 0) return;
  f = Frame(pc);
  f.eax = 0x4800;
  f.ebx = paragraphs;
  RealInt(pc, 0x21, f);
  if (Carry(f)) return;
  pc.heap_base = static_cast<uint32_t>(Ax(f)) * 16u;
  pc.heap_size = paragraphs * 16u;
  // Paragraphs round the cap up, so it is applied again in bytes and then cut to whole units: a
  // cap of 100 takes 7 paragraphs, 112 bytes, is cut to 100 and ends as 96.
  if (pc.heap_cap != 0 && pc.heap_size > pc.heap_cap) pc.heap_size = pc.heap_cap;
  pc.heap_size &= ~(kGrain - 1);
  pc.free_list[0] = FreeBlock{0, pc.heap_size};
  pc.free_count = pc.heap_size != 0 ? 1 : 0;
}

void RemoveBlock(Pc& pc, int i) {
  for (int j = i; j + 1 < pc.free_count; ++j) pc.free_list[j] = pc.free_list[j + 1];
  --pc.free_count;
}

// The caller picks i so that the list stays sorted by start; the blocks from i on move up one
// place. A full list is left untouched and reported as false.
bool InsertBlock(Pc& pc, int i, FreeBlock b) {
  if (pc.free_count == kFreeBlocks) return false;
  for (int j = pc.free_count; j > i; --j) pc.free_list[j] = pc.free_list[j - 1];
  pc.free_list[i] = b;
  ++pc.free_count;
  return true;
}

void WriteChar(Pc& pc, char c);

}  // namespace

Pc& ThePc() { return the_pc; }

RealFrame Frame(Pc& pc) {
  RealFrame f{};
  f.ds = f.es = pc.ds;
  return f;
}

// Goes to whatever address the table holds, even one of the program's own stubs, and returns
// results only in f. Intr is the variant that calls the program's handlers directly.
void RealInt(Pc& pc, uint8_t n, RealFrame& f) {
  const FarPointer target = ReadIvt(pc, n);
  f.off = target.off;
  f.seg = target.seg;
  RealCall(&f);
}

// --- processor and ports --------------------------------------------------

uint8_t InPort(Pc& pc, uint16_t port) {
  uint8_t v;
  // The test build can answer for the keyboard port while it feeds in a code; v is used only when
  // TestKeyPort returns true.
  if (port == 0x60 && TestKeyPort(pc, v)) return v;
  asm volatile("inb %w1, %b0" : "=a"(v) : "Nd"(port));
  return v;
}

void OutPort(Pc&, uint16_t port, uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port)); }

void OutPortBytes(Pc& pc, uint16_t port, const uint8_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) OutPort(pc, port, data[i]);
}

void OutPortBytesInBlanking(Pc& pc, uint16_t port, const uint8_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    // First waits out a blanking interval already under way, then waits for the next to begin, so
    // each byte goes out at the start of an interval instead of near its end.
    while ((InPort(pc, 0x3DA) & 0x01) != 0) {}
    while ((InPort(pc, 0x3DA) & 0x01) == 0) {}
    OutPort(pc, port, data[i]);
  }
}

void DisableInterrupts(Pc&) { asm volatile("cli" ::: "memory"); }
void EnableInterrupts(Pc&) { asm volatile("sti" ::: "memory"); }
// Does not halt the processor: it returns once TestTick has run, so a caller that waits for
// something has to loop around it.
void WaitForInterrupt(Pc& pc) { TestTick(pc); }

void Intr(Pc& pc, uint8_t n, Regs& r) {
  const FarPointer target = ReadIvt(pc, n);
  const int slot = SlotAt(pc, target);
  // A vector held by one of the program's slots is called directly with the caller's own r, so the
  // handler's changes to the registers reach the caller without a trip through real mode.
  if (slot >= 0) {
    pc.slots[slot].vector.code(pc, r, pc.slots[slot].vector.data);
    return;
  }
  if (n == 0x16) TestTick(pc);
  RealFrame f = Frame(pc);
  // A pointer argument travels as ES:DX and replaces whatever the caller had put in dx.
  if (r.ptr != nullptr) {
    const FarPointer p = FarOf(pc, r.ptr);
    f.es = p.seg;
    r.dx = p.off;
  }
  // Function 0Ch installs the mouse handler, with the event mask in CX and the routine in ES:DX.
  // The driver gets the address of MouseEntry while the real handler is kept in pc.mouse_callback
  // for DispatchMouse. An empty vector clears the mask and passes 0:0.
  if (n == 0x33 && r.ax == 0x000C) {
    // The driver calls a far routine: ours, which calls the module's handler.
    pc.mouse_callback = r.vec;
    pc.mouse_mask = r.vec.IsNull() ? 0 : r.cx;
    if (!r.vec.IsNull()) {
      f.es = pc.ds;
      r.dx = CodeOffset(&MouseEntry);
    } else {
      f.es = 0;
      r.dx = 0;
    }
  }
  CallWithRegs(f, target, r);
}

void CallVector(Pc& pc, const Vector& v, Regs& r) {
  // Lets the test build take over when a handler chains to the earlier keyboard vector during an
  // injected key. An empty vector is simply not called.
  if (v.code == &RealVectorCode && TestKeyChain(pc, v)) return;
  if (v.code != nullptr) v.code(pc, r, v.data);
}

extern "C" void DispatchInterrupt(uint32_t slot) {
  Pc& pc = the_pc;
  if (slot >= kInterruptSlots || !pc.slots[slot].used) return;
  Regs r;
  // The vector is copied before the call because the handler may install another one in the same
  // slot while it runs. The handler gets fresh registers, and what it leaves in them is dropped.
  const Vector v = pc.slots[slot].vector;
  v.code(pc, r, v.data);
}

extern "C" void DispatchMouse() {
  Pc& pc = the_pc;
  if (pc.mouse_callback.IsNull()) return;
  Regs r;
  // The four words hold AX, BX, CX and DX in that order; nothing the handler leaves in r goes back
  // to mouse_regs.
  r.ax = mouse_regs[0];
  r.bx = mouse_regs[1];
  r.cx = mouse_regs[2];
  r.dx = mouse_regs[3];
  pc.mouse_callback.code(pc, r, pc.mouse_callback.data);
}

// --- conventional memory --------------------------------------------------

uint8_t* RealPtr(Pc& pc, uint16_t seg, uint16_t off) { return FlatOf(pc, static_cast<uint32_t>(seg) * 16u + off); }

// The real machine's video memory is on the card: nothing to fetch ahead.
void PrefetchPixel(Pc&, uint16_t, uint16_t) {}

void ChargeWork(Pc&, Work, uint32_t) {}
// The real machine does its work step by step, in the order the module wrote it.
uint32_t ChargeWorkQuietly(Pc&, Work, uint32_t, uint32_t) { return 0; }

void NoteInputPoll(Pc& pc) { TestPoll(pc); }

// --- the run time ---------------------------------------------------------

void* DataSegment(Pc& pc, uint32_t size, uint32_t align) {
  // Allocated and cleared on the first call only; later calls get the same block, so they must not
  // ask for more than the first did. That first call belongs before any heap use, since HeapStart
  // takes the largest free block from DOS.
  if (pc.data_segment == nullptr) {
    RealFrame f = Frame(pc);
    f.eax = 0x4800;
    f.ebx = (size + align + 15) / 16;
    RealInt(pc, 0x21, f);
    if (Carry(f)) ExitHeapFailure(pc);
    uint8_t* p = FlatOf(pc, static_cast<uint32_t>(Ax(f)) * 16u);
    std::memset(p, 0, size + align);
    pc.data_segment = p;
  }
  auto address = reinterpret_cast<uintptr_t>(pc.data_segment);
  // Rounds up to a multiple of align: with 256, 0x12340 becomes 0x12400. The extra align bytes
  // requested above leave room for this shift.
  address = (address + align - 1) / align * align;
  return reinterpret_cast<void*>(address);
}

void* GetMem(Pc& pc, uint16_t size) {
  HeapStart(pc);
  const uint32_t need = Round(size == 0 ? 1 : size);
  for (int i = 0; i < pc.free_count; ++i) {
    // First fit: the request comes off the front of the block, which keeps the list sorted. Ten
    // bytes from a block at 0 of length 64 return offset 0 and leave a block at 16 of length 48.
    // An exact fit removes the entry.
    FreeBlock& b = pc.free_list[i];
    if (b.length < need) continue;
    const uint32_t start = b.start;
    if (b.length == need) RemoveBlock(pc, i);
    else {
      b.start += need;
      b.length -= need;
    }
    return FlatOf(pc, pc.heap_base + start);
  }
  RunError(pc, 203);
}

// No size is stored with a block, so the caller has to pass the size it gave GetMem. A null
// pointer is ignored; any address that cannot be a live block ends the program with error 204.
void FreeMem(Pc& pc, void* p, uint16_t size) {
  if (p == nullptr) return;
  HeapStart(pc);
  const uint32_t linear = LinearOf(pc, p);
  const uint32_t length = Round(size == 0 ? 1 : size);
  if (linear < pc.heap_base || linear >= pc.heap_base + pc.heap_size) RunError(pc, 204);
  const uint32_t offset = linear - pc.heap_base;
  if (offset % kGrain != 0 || offset + length > pc.heap_size) RunError(pc, 204);
  int i = 0;
  while (i < pc.free_count && pc.free_list[i].start < offset) ++i;
  // With i at the first free block not below offset, overlap with either neighbour means that part
  // of the range is already free, as when a block is released twice.
  if (i < pc.free_count && pc.free_list[i].start < offset + length) RunError(pc, 204);
  if (i > 0 && pc.free_list[i - 1].start + pc.free_list[i - 1].length > offset) RunError(pc, 204);
  const bool join_next = i < pc.free_count && pc.free_list[i].start == offset + length;
  const bool join_prev = i > 0 && pc.free_list[i - 1].start + pc.free_list[i - 1].length == offset;
  // Merging keeps touching blocks from piling up. With free blocks at 0 and 32, each 16 long,
  // releasing 16 bytes at 16 leaves one block at 0 of length 48. Only a release that touches
  // neither neighbour needs a new entry, and fails when the list is full.
  if (join_prev && join_next) {
    pc.free_list[i - 1].length += length + pc.free_list[i].length;
    RemoveBlock(pc, i);
  } else if (join_prev) {
    pc.free_list[i - 1].length += length;
  } else if (join_next) {
    pc.free_list[i].start = offset;
    pc.free_list[i].length += length;
  } else if (!InsertBlock(pc, i, FreeBlock{offset, length})) {
    RunError(pc, 204);
  }
}

// The largest single request that can succeed now, not the sum of all free memory.
uint32_t MaxAvail(Pc& pc) {
  HeapStart(pc);
  uint32_t best = 0;
  for (int i = 0; i < pc.free_count; ++i) best = pc.free_list[i].length > best ? pc.free_list[i].length : best;
  return best;
}

// Steps run in reverse order of registration when Halt empties the chain. A full chain ends the
// program with error 203.
void AddExitStep(Pc& pc, ExitStep step, void* data) {
  if (pc.exit_count == kExitSteps) RunError(pc, 203);
  pc.exit_chain[pc.exit_count].step = step;
  pc.exit_chain[pc.exit_count].data = data;
  ++pc.exit_count;
}

void Halt(Pc& pc, uint8_t code) {
  // Only the first call sets the exit code; a later one from within an exit step keeps it.
  // Interrupts are switched on here in case the program ends from a handler or a section that had
  // them off.
  if (!pc.exiting) {
    pc.exiting = true;
    pc.exit_code = code;
    asm volatile("sti");
  }
  // A step that ends the program again goes on with the steps after it.
  while (pc.exit_count > 0) {
    // The count drops before the step runs. If the step calls Halt again, the inner call starts
    // with the next step instead of repeating this one forever.
    --pc.exit_count;
    pc.exit_chain[pc.exit_count].step(pc, pc.exit_chain[pc.exit_count].data);
  }
  if (pc.console_hooked) {
    SetIvt(pc, 0x1B, pc.saved_ctrl_break);
    pc.console_hooked = false;
  }
  // A vector still pointing into this program would crash the machine once
  // DOS reuses the memory: give back what it was before the program came.
  for (InterruptSlot& s : pc.slots) {
    // A vector that someone else has changed since is left alone. The slot is released only after
    // the test, because SlotAt does not see unused slots.
    if (s.used && SlotAt(pc, ReadIvt(pc, s.number)) >= 0) SetIvt(pc, s.number, s.original);
    s.used = false;
  }
  if (!pc.mouse_callback.IsNull()) {
    Regs r;
    // An empty handler takes the program's routine out of the mouse driver, which would otherwise
    // keep calling into memory DOS has taken back.
    r.ax = 0x000C;
    Intr(pc, 0x33, r);
  }
  TestExit(pc, pc.exit_code);
  RealFrame f = Frame(pc);
  f.eax = 0x4C00u | pc.exit_code;
  RealInt(pc, 0x21, f);
  for (;;) {}
}

void RunError(Pc& pc, uint16_t code) {
  if (!pc.exiting) {
    // The 14 characters of the prefix and at most five digits fit in the buffer. Digits come out
    // lowest first, so 203 is collected as 3, 0, 2 and copied back reversed.
    char text[24] = "Runtime error ";
    char* p = text + 14;
    char digits[6];
    int n = 0;
    uint16_t v = code;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v = static_cast<uint16_t>(v / 10);
    } while (v != 0);
    while (n > 0) *p++ = digits[--n];
    const uint8_t mode = CurrentVideoMode(pc);
    // The message is written only in a text mode, and only for an error that starts the shutdown;
    // one raised during exit goes straight on with Halt.
    if (mode <= 3 || mode == 7) ConsoleWriteLine(pc, text, static_cast<uint16_t>(p - text));
  }
  Halt(pc, static_cast<uint8_t>(code));
}

namespace {

const uint8_t* CommandTail(Pc& pc) { return FlatOf(pc, static_cast<uint32_t>(pc.psp) * 16u + 0x80); }

bool Blank(uint8_t c) { return c == ' ' || c == '\t'; }

// Finds argument i (1-based) of the command tail: start and length.
bool FindArgument(Pc& pc, uint8_t i, const uint8_t*& start, uint8_t& length) {
  const uint8_t* tail = CommandTail(pc);
  // The first byte of the tail is its length. The limit of 126 keeps the scan inside the 128-byte
  // area even if that byte is larger.
  const uint8_t n = tail[0] > 126 ? 126 : tail[0];
  uint8_t count = 0;
  int k = 1;
  while (k <= n && tail[k] != '\r') {
    while (k <= n && Blank(tail[k])) ++k;
    if (k > n || tail[k] == '\r') break;
    const int first = k;
    while (k <= n && tail[k] != '\r' && !Blank(tail[k])) ++k;
    // For the tail " a bc" and i = 2, the second word starts at index 4 and the scan stops at 6,
    // giving length 2.
    if (++count == i) {
      start = tail + first;
      length = static_cast<uint8_t>(k - first);
      return true;
    }
  }
  // When the argument does not exist, length carries the number of arguments found. ParamCount
  // relies on this by asking for argument 255, which 126 characters cannot hold.
  length = count;
  return false;
}

}  // namespace

uint8_t ParamCount(Pc& pc) {
  const uint8_t* start = nullptr;
  uint8_t length = 0;
  FindArgument(pc, 255, start, length);
  return length;
}

// The result is a length byte followed by the characters, with no terminator. Argument 0 and
// arguments past the last give an empty string.
void ParamStr(Pc& pc, uint8_t i, uint8_t out[256]) {
  out[0] = 0;
  const uint8_t* start = nullptr;
  uint8_t length = 0;
  if (i == 0 || !FindArgument(pc, i, start, length)) return;
  out[0] = length;
  std::memcpy(out + 1, start, length);
}

void Randomize(Pc& pc) { pc.rand_seed = RandomSeedOf(DosGetTime(pc)); }

uint16_t Random(Pc& pc, uint16_t n) { return NextRandom(pc.rand_seed, n); }

uint32_t& RandSeed(Pc& pc) { return pc.rand_seed; }

// --- DOS (INT 21h) ----------------------------------------------------------

Vector DosGetVector(Pc& pc, uint8_t n) {
  RealFrame f = Frame(pc);
  f.eax = 0x3500u | n;
  RealInt(pc, 0x21, f);
  const FarPointer p{static_cast<uint16_t>(f.ebx), f.es};
  // One of the program's own stubs is turned back into the handler and data it was installed with,
  // so a saved vector can be compared or set again later.
  const int slot = SlotAt(pc, p);
  if (slot >= 0) return pc.slots[slot].vector;
  return FromFar(p);
}

void DosSetVector(Pc& pc, uint8_t n, const Vector& v) {
  int mine = -1;
  // A slot already serving this interrupt is reused, which keeps its original vector as it was
  // before the program's first handler. Taking a second slot would record the program's own stub
  // as the original.
  for (int i = 0; i < kInterruptSlots; ++i) {
    if (pc.slots[i].used && pc.slots[i].number == n) mine = i;
  }
  if (v.code == nullptr || v.code == &RealVectorCode) {
    // The table is changed before the slot is released, so an interrupt arriving in between still
    // finds a live handler.
    SetIvt(pc, n, v.code == nullptr ? FarPointer{} : ToFar(v));
    if (mine >= 0) pc.slots[mine].used = false;
    return;
  }
  if (mine < 0) {
    for (int i = 0; i < kInterruptSlots && mine < 0; ++i) {
      if (!pc.slots[i].used) mine = i;
    }
    if (mine < 0) RunError(pc, 203);
    pc.slots[mine].original = ReadIvt(pc, n);
    pc.slots[mine].number = n;
  }
  // Interrupts are off so that none sees a half-written code and data pair. The slot is filled
  // before the table points at its stub, since DispatchInterrupt ignores unused slots. Interrupts
  // are on afterwards, whatever the caller had.
  asm volatile("cli" ::: "memory");
  pc.slots[mine].vector = v;
  pc.slots[mine].used = true;
  asm volatile("sti" ::: "memory");
  SetIvt(pc, n, FarPointer{CodeOffset(kEntries[mine]), pc.ds});
}

DosTime DosGetTime(Pc& pc) {
  RealFrame f = Frame(pc);
  f.eax = 0x2C00;
  RealInt(pc, 0x21, f);
  return DosTime{static_cast<uint8_t>(f.ecx >> 8), static_cast<uint8_t>(f.ecx), static_cast<uint8_t>(f.edx >> 8),
                 static_cast<uint8_t>(f.edx)};
}

uint8_t DosCurrentDrive(Pc& pc) {
  RealFrame f = Frame(pc);
  f.eax = 0x1900;
  RealInt(pc, 0x21, f);
  return static_cast<uint8_t>(f.eax);
}

namespace {

// A DOS call that takes a pointer in DS:DX (or DS:SI).
RealFrame PointerFrame(Pc& pc, uint16_t ax, const void* p, bool in_si = false) {
  RealFrame f = Frame(pc);
  const FarPointer far = FarOf(pc, p);
  f.eax = ax;
  f.ds = far.seg;
  if (in_si) f.esi = far.off;
  else f.edx = far.off;
  return f;
}

// Zero means success; otherwise it is the DOS error code from AX.
uint16_t Result(const RealFrame& f) { return Carry(f) ? Ax(f) : 0; }

}  // namespace

uint16_t DosCurrentDirectory(Pc& pc, uint8_t drive, char out[64]) {
  RealFrame f = PointerFrame(pc, 0x4700, out, true);
  f.edx = drive;
  // Emptied first, so a failed call leaves an empty string.
  out[0] = 0;
  RealInt(pc, 0x21, f);
  return Result(f);
}

uint16_t DosGetAttributes(Pc& pc, const char* path, uint16_t* attributes) {
  RealFrame f = PointerFrame(pc, 0x4300, path);
  RealInt(pc, 0x21, f);
  if (!Carry(f) && attributes != nullptr) *attributes = static_cast<uint16_t>(f.ecx);
  return Result(f);
}

uint16_t DosOpen(Pc& pc, const char* path, uint8_t mode, uint16_t* handle) {
  RealFrame f = PointerFrame(pc, static_cast<uint16_t>(0x3D00u | mode), path);
  RealInt(pc, 0x21, f);
  if (!Carry(f) && handle != nullptr) *handle = Ax(f);
  return Result(f);
}

uint16_t DosCreate(Pc& pc, const char* path, uint16_t* handle) {
  RealFrame f = PointerFrame(pc, 0x3C00, path);
  f.ecx = 0;
  RealInt(pc, 0x21, f);
  if (!Carry(f) && handle != nullptr) *handle = Ax(f);
  return Result(f);
}

uint16_t DosRead(Pc& pc, uint16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  // In pieces, so that an offset below 16 plus the count stays in the segment.
  auto* p = static_cast<uint8_t*>(buffer);
  uint16_t total = 0;
  while (total < count) {
    // A count of 50000 goes as 32768 and then 17232. A short piece means the end of the file and
    // is no error; done then tells how much arrived. On an error, done counts the pieces that were
    // complete.
    const uint16_t part = static_cast<uint16_t>(count - total > 0x8000 ? 0x8000 : count - total);
    RealFrame f = PointerFrame(pc, 0x3F00, p + total);
    f.ebx = handle;
    f.ecx = part;
    RealInt(pc, 0x21, f);
    if (Carry(f)) {
      if (done != nullptr) *done = total;
      return Ax(f);
    }
    total = static_cast<uint16_t>(total + Ax(f));
    if (Ax(f) < part) break;
  }
  if (done != nullptr) *done = total;
  return 0;
}

uint16_t DosWrite(Pc& pc, uint16_t handle, const void* buffer, uint16_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint16_t total = 0;
  while (total < count) {
    const uint16_t part = static_cast<uint16_t>(count - total > 0x8000 ? 0x8000 : count - total);
    RealFrame f = PointerFrame(pc, 0x4000, p + total);
    f.ebx = handle;
    f.ecx = part;
    RealInt(pc, 0x21, f);
    if (Carry(f)) return Ax(f);
    // DOS does not set carry when the disk fills up; it just reports fewer bytes written.
    if (Ax(f) != part) return 0x27;   // disk full
    total = static_cast<uint16_t>(total + part);
  }
  return 0;
}

void DosWriteText(Pc& pc, const char* text) { DosWrite(pc, 1, text, static_cast<uint16_t>(std::strlen(text))); }

uint16_t DosSeek(Pc& pc, uint16_t handle, uint8_t whence, int32_t offset, uint32_t* position) {
  RealFrame f = Frame(pc);
  f.eax = 0x4200u | whence;
  f.ebx = handle;
  // The offset is split over CX:DX and the new position returns in DX:AX. An offset of -1 goes as
  // FFFF:FFFF.
  f.ecx = static_cast<uint32_t>(offset) >> 16;
  f.edx = static_cast<uint32_t>(offset) & 0xFFFF;
  RealInt(pc, 0x21, f);
  if (!Carry(f) && position != nullptr) *position = ((f.edx & 0xFFFF) << 16) | (f.eax & 0xFFFF);
  return Result(f);
}

uint16_t DosClose(Pc& pc, uint16_t handle) {
  RealFrame f = Frame(pc);
  f.eax = 0x3E00;
  f.ebx = handle;
  RealInt(pc, 0x21, f);
  return Result(f);
}

const char* DosEnvironment(Pc& pc) {
  const uint16_t seg = PeekWord(pc, pc.psp, 0x2C);
  if (seg == 0) return nullptr;
  return reinterpret_cast<const char*>(FlatOf(pc, static_cast<uint32_t>(seg) * 16u));
}

// --- the console library ----------------------------------------------------

uint8_t CurrentVideoMode(Pc& pc) { return *RealPtr(pc, 0x0040, 0x0049); }

namespace {

uint8_t* TextScreen(Pc& pc) { return RealPtr(pc, CurrentVideoMode(pc) == 7 ? 0xB000 : 0xB800, 0); }

// Works on the BIOS's stored cursor, column first and then row. The visible cursor does not follow
// until PlaceCursor runs, so ConsoleWriteLine calls that once at the end of the line.
void WriteChar(Pc& pc, char c) {
  uint8_t* cursor = RealPtr(pc, 0x0040, 0x0050);
  const uint8_t mode = CurrentVideoMode(pc);
  PutTextChar(TextScreen(pc), cursor[0], cursor[1], mode <= 3 || mode == 7, c);
}

void PlaceCursor(Pc& pc) {
  const uint8_t* cursor = RealPtr(pc, 0x0040, 0x0050);
  Regs r;
  r.ax = 0x0200;
  r.dx = Word(cursor[1], cursor[0]);
  Intr(pc, 0x10, r);
}

}  // namespace

void ConsoleStart(Pc& pc) {
  const uint8_t mode = CurrentVideoMode(pc);
  if (mode > 3 && mode != 7) {
    Regs r;
    r.ax = 0x0003;
    Intr(pc, 0x10, r);
  }
  // Hooked once only: a second pass would save the stub as the vector that Halt has to restore.
  if (!pc.console_hooked) {
    pc.saved_ctrl_break = ReadIvt(pc, 0x1B);
    SetIvt(pc, 0x1B, FarPointer{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&IretStub)), pc.ds});
    pc.console_hooked = true;
  }
}

void ConsoleWriteLine(Pc& pc, const char* text, uint16_t length) {
  for (uint16_t i = 0; i < length; ++i) WriteChar(pc, text[i]);
  WriteChar(pc, '\r');
  WriteChar(pc, '\n');
  PlaceCursor(pc);
}

bool ConsoleKeyPressed(Pc& pc) {
  TestTick(pc);
  Regs r;
  r.ax = 0x0100;
  Intr(pc, 0x16, r);
  // The BIOS sets the zero flag when no key is waiting; the key itself stays in the buffer.
  return (r.flags & kZeroFlag) == 0;
}

uint8_t ConsoleReadKey(Pc& pc) { return ReadKeyThroughBios(pc, pc.console_scan); }

void ConsoleDelay(Pc& pc, uint16_t ms) {
  // The BIOS wait takes microseconds in CX:DX: 100 ms is 100000, or 0001:86A0.
  const uint32_t us = static_cast<uint32_t>(ms) * 1000u;
  RealFrame f = Frame(pc);
  f.eax = 0x8600;
  f.ecx = us >> 16;
  f.edx = us & 0xFFFF;
  RealInt(pc, 0x15, f);
  if (!Carry(f)) return;
  // No BIOS wait: count timer ticks instead (55 ms each).
  const uint16_t start = PeekWord(pc, 0x0040, 0x006C);
  // Rounded up, so 100 ms becomes 2 ticks and 0 ms none. The 16-bit difference in the loop stays
  // right when the tick word wraps past 0xFFFF.
  const uint16_t ticks = static_cast<uint16_t>((ms + 54) / 55);
  while (static_cast<uint16_t>(PeekWord(pc, 0x0040, 0x006C) - start) < ticks) TestTick(pc);
}

void ConsoleClearScreen(Pc& pc) {
  const uint8_t mode = CurrentVideoMode(pc);
  if (mode <= 3 || mode == 7) {
    uint8_t* text = TextScreen(pc);
    for (int i = 0; i < 80 * 25; ++i) {
      text[i * 2] = ' ';
      text[i * 2 + 1] = 0x07;
    }
  }
  uint8_t* cursor = RealPtr(pc, 0x0040, 0x0050);
  cursor[0] = cursor[1] = 0;
  PlaceCursor(pc);
}

// --- start -----------------------------------------------------------------

extern "C" [[noreturn]] void DosStart(uint32_t psp) {
  Pc& pc = the_pc;
  uint16_t cs;
  asm volatile("movw %%cs, %0" : "=r"(cs));
  // Code and data share one segment. This has to be set before the first Frame, which loads ds and
  // es from it.
  pc.ds = cs;
  pc.psp = static_cast<uint16_t>(psp);
  // Keep only the program's own memory: the rest is for the heap and the data.
  RealFrame f = Frame(pc);
  f.eax = 0x4A00;
  f.es = pc.psp;
  // Paragraphs from the PSP up to the program's segment, plus the program itself. The memory
  // released here is what DataSegment and HeapStart later ask DOS for, so the shrink comes before
  // either can run.
  f.ebx = static_cast<uint32_t>(pc.ds - pc.psp) + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__program_paragraphs));
  RealInt(pc, 0x21, f);
  TestStart(pc);
  Halt(pc, static_cast<uint8_t>(RunModule(pc)));
}
