// The virtual PC's devices as the modules rely on them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "support/rig.h"

namespace {

// Drives the virtual PC through its ports, interrupts and run-time calls, and checks what a
// program would see. Time is the machine's own clock, which moves as calls are charged or as a
// test runs the rig on, and timer, key and mouse events come due along it. Interrupt handlers are
// plain functions that get their state through the data pointer of their vector. Where a fast path
// stands in for a loop, two machines are brought to the same state, one takes the path and the
// other the loop, and the results are compared.
struct Counter {
  int interrupts = 0;
  bool acknowledge = true;
};

void CountingTimer(Pc& pc, Regs&, void* data) {
  auto& c = *static_cast<Counter*>(data);
  ++c.interrupts;
  // End of interrupt to the interrupt controller. Until it is sent, the controller holds back
  // further timer ticks and anything of lower priority.
  if (c.acknowledge) OutPort(pc, 0x20, 0x20);
}

TEST(Pit, DefaultAndProgrammedRates) {
  Rig rig;
  Counter c;
  DosSetVector(*rig.pc, 0x08, Vector{&CountingTimer, &c});
  rig.Run(1.0);
  EXPECT_NEAR(c.interrupts, 18, 1);   // 18.2 Hz at divisor 65536
  OutPort(*rig.pc, 0x43, 0x36);
  OutPort(*rig.pc, 0x40, 0xA9);
  // The divisor goes in low byte first: 0x04A9 is 1193, and 1193182 Hz over 1193 gives about 1000
  // ticks a second.
  OutPort(*rig.pc, 0x40, 0x04);
  EXPECT_EQ(rig.pc->pit.divisor, 1193u);
  c.interrupts = 0;
  rig.Run(1.0);
  EXPECT_NEAR(c.interrupts, 1000, 2);
}

TEST(Pic, UnacknowledgedTimerHoldsBackTheNextInterrupts) {
  Rig rig;
  Counter c;
  c.acknowledge = false;
  DosSetVector(*rig.pc, 0x08, Vector{&CountingTimer, &c});
  // The first tick comes within about 55 ms, so at 0.1 s the key finds the timer still
  // unacknowledged.
  rig.Key(0.1, 0x1E);
  rig.Run(1.0);
  EXPECT_EQ(c.interrupts, 1);
  EXPECT_EQ(BiosKeysInBuffer(*rig.pc), 0);   // the keyboard's lower priority is held back too
  OutPort(*rig.pc, 0x20, 0x20);
  // Set before the clock runs on; otherwise the next tick would block the controller again and the
  // count would stop at 2.
  c.acknowledge = true;
  rig.Run(0.5);
  EXPECT_GE(c.interrupts, 2);
  EXPECT_EQ(BiosKeysInBuffer(*rig.pc), 1);
}

TEST(Pic, InterruptsWaitWhileDisabled) {
  Rig rig;
  Counter c;
  DosSetVector(*rig.pc, 0x08, Vector{&CountingTimer, &c});
  DisableInterrupts(*rig.pc);
  rig.Run(0.5);
  EXPECT_EQ(c.interrupts, 0);
  EnableInterrupts(*rig.pc);
  // About nine ticks came due in the half second, but the controller keeps one request a line. It
  // is delivered inside EnableInterrupts, without running the clock.
  EXPECT_EQ(c.interrupts, 1);   // one request was latched, the rest were lost
}

TEST(Bios, TickCountFollowsTheTimeOfDayAndWrapsAtMidnight) {
  MachineConfig config = Rig::Default();
  config.time_hundredths = 23 * 360000 + 59 * 6000 + 59 * 100 + 90;   // 23:59:59.90
  Rig rig(config);
  // A tenth of a second before midnight is two ticks short of 1573040, the count at which the BIOS
  // day ends.
  EXPECT_EQ(rig.pc->BiosTicks(), 1573038u);
  const DosTime t = DosGetTime(*rig.pc);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 59);
  rig.Run(1.0);
  // About 0.9 s of the run lies after midnight, some 16 ticks, so a count below 20 shows that it
  // started again from 0.
  EXPECT_LT(rig.pc->BiosTicks(), 20u);
  // The BIOS's midnight flag, by which a program learns that the day has changed.
  EXPECT_EQ(*RealPtr(*rig.pc, 0x40, 0x70), 1);
  EXPECT_EQ(DosGetTime(*rig.pc).hour, 0);
}

TEST(Dac, WriteAndReadIndexesAdvanceAfterThreeBytes) {
  Rig rig;
  Pc& pc = *rig.pc;
  // Seven bytes from register 254: 1, 2, 3 fill it, 0x44, 0xFF and 6 fill 255, and 7 is the red of
  // register 0. 0x44 keeps 4 and 0xFF keeps 63.
  OutPort(pc, 0x3C8, 254);
  const uint8_t bytes[] = {1, 2, 3, 0x44, 0xFF, 6, 7};   // 0x44 and 0xFF keep their low 6 bits
  for (uint8_t b : bytes) OutPort(pc, 0x3C9, b);
  EXPECT_EQ(pc.vga.dac[254 * 3 + 0], 1);
  EXPECT_EQ(pc.vga.dac[255 * 3 + 0], 4);
  EXPECT_EQ(pc.vga.dac[255 * 3 + 1], 63);
  EXPECT_EQ(pc.vga.dac[0], 7);   // the index wraps from 255 to 0
  // The read index is separate: reading does not move the write index.
  OutPort(pc, 0x3C7, 255);
  EXPECT_EQ(InPort(pc, 0x3C9), 4);
  EXPECT_EQ(InPort(pc, 0x3C9), 63);
  OutPort(pc, 0x3C9, 8);   // still the write position after 7: register 0, green
  EXPECT_EQ(pc.vga.dac[1], 8);
  // The blue of register 255: the write in between must not disturb how far the read has got
  // within its colour.
  EXPECT_EQ(InPort(pc, 0x3C9), 6);
  EXPECT_EQ(InPort(pc, 0x3C9), 7);   // register 0 now: the read index advanced too
}

// A timer handler that sees the DAC mid-load and moves its write index.
struct DacWatch {
  std::vector<std::array<uint32_t, 5>> seen;   // now, index, phase, changes, sum of the DAC
};

void WatchingTimer(Pc& pc, Regs&, void* data) {
  auto& w = *static_cast<DacWatch*>(data);
  uint32_t sum = 0;
  // Each step multiplies by 31, so the sum depends on the order of the values as well as on the
  // values; two swapped registers would show.
  for (size_t i = 0; i < pc.vga.dac.size(); ++i) sum = sum * 31 + pc.vga.dac[i];
  w.seen.push_back({static_cast<uint32_t>(pc.now), pc.vga.write_index, pc.vga.write_phase, pc.vga.changes, sum});
  // The rest of the load now goes to other registers: 37, then 74, and 3 at the seventh tick,
  // where 259 wraps. A fast path that kept its own copy of the index across an interrupt would
  // write to the wrong place.
  OutPort(pc, 0x3C8, static_cast<uint8_t>(w.seen.size() * 37));
  OutPort(pc, 0x20, 0x20);
}

// The timer at about 1 kHz when `fast_timer`, then a clock between events,
// with a fraction.
void StartClock(Rig& rig, bool fast_timer) {
  Pc& pc = *rig.pc;
  if (fast_timer) {
    OutPort(pc, 0x43, 0x36);
    OutPort(pc, 0x40, 0xA9);
    OutPort(pc, 0x40, 0x04);
  }
  rig.Run(0.0123);
}

struct BytesCase {
  const char* name;
  uint16_t port;
  uint32_t count;
  bool fast_timer;
};

class OutPortBytesCase : public ::testing::TestWithParam<BytesCase> {};

// The whole run as OutPort byte by byte would have it: the clock, the calls,
// the DAC, and what interrupts that come due in the middle see and do.
TEST_P(OutPortBytesCase, IsOutPortOfEachByteInTurn) {
  const BytesCase& c = GetParam();
  std::vector<uint8_t> data(c.count);
  // The shifted term keeps the data from repeating with the palette. Byte 0 is 0, but byte 768,
  // which lands on the same register one round later, is 24, so a lost or doubled round changes
  // the DAC.
  for (uint32_t i = 0; i < c.count; ++i) data[i] = static_cast<uint8_t>(i * 13 + (i >> 5));
  Rig one, each;
  DacWatch seen_one, seen_each;
  for (Rig* rig : {&one, &each}) {
    Pc& pc = *rig->pc;
    DosSetVector(pc, 0x08, Vector{&WatchingTimer, rig == &one ? &seen_one : &seen_each});
    StartClock(*rig, c.fast_timer);
    // A lone data byte first, so that the index write after it comes in the middle of a colour.
    // From 250 the load wraps to register 0 after 18 bytes.
    OutPort(pc, 0x3C9, 5);
    OutPort(pc, 0x3C8, 250);
  }
  OutPortBytes(*one.pc, c.port, data.data(), c.count);
  for (const uint8_t b : data) OutPort(*each.pc, c.port, b);
  const Pc &a = *one.pc, &b = *each.pc;
  EXPECT_EQ(a.now, b.now);
  // Compared along with the clock, because a rounding difference in the charges would sit in the
  // fraction before it reached a whole clock.
  EXPECT_EQ(a.cost_fraction, b.cost_fraction);
  EXPECT_EQ(a.calls, b.calls);
  EXPECT_EQ(a.vga.dac, b.vga.dac);
  EXPECT_EQ(a.vga.write_index, b.vga.write_index);
  EXPECT_EQ(a.vga.write_phase, b.vga.write_phase);
  EXPECT_EQ(a.vga.read_index, b.vga.read_index);
  EXPECT_EQ(a.vga.dac_state, b.vga.dac_state);
  EXPECT_EQ(a.vga.changes, b.vga.changes);
  EXPECT_EQ(seen_one.seen, seen_each.seen);
  // Guards the test itself: without ticks during the load, equal results would say nothing about
  // interrupts.
  if (c.fast_timer && c.count >= 3000) {
    EXPECT_GE(seen_each.seen.size(), 2u) << "no interrupt came in the middle";
  }
}

// 9000 bytes go round the palette more than eleven times, 7 bytes stop one byte into the third
// colour, and none must change nothing. The port without a device still has to cost the same time
// and calls.
INSTANTIATE_TEST_SUITE_P(Ports, OutPortBytesCase,
                         ::testing::Values(BytesCase{"DacManyInterrupts", 0x3C9, 9000, true},
                                           BytesCase{"DacFewBytes", 0x3C9, 7, true},
                                           BytesCase{"DacNoBytes", 0x3C9, 0, true},
                                           BytesCase{"DacSlowTimer", 0x3C9, 4000, false},
                                           BytesCase{"WriteIndex", 0x3C8, 3000, true},
                                           BytesCase{"ReadIndex", 0x3C7, 3000, true},
                                           BytesCase{"NoDevice", 0x300, 3000, true}),
                         [](const ::testing::TestParamInfo<BytesCase>& info) { return std::string(info.param.name); });

struct BlankingCase {
  const char* name;
  uint32_t count;
  bool fast_timer;
};

class OutPortBytesInBlankingCase : public ::testing::TestWithParam<BlankingCase> {};

// Started anywhere in the frame, the run is the busy-wait loop's, byte for
// byte: the clock, the calls, what the wait detector and the status cache
// hold afterwards, the DAC, and what interrupts that come in meanwhile see.
TEST_P(OutPortBytesInBlankingCase, IsTheWaitLoopForEveryByte) {
  const BlankingCase& c = GetParam();
  std::vector<uint8_t> data(c.count);
  for (uint32_t i = 0; i < c.count; ++i) data[i] = static_cast<uint8_t>(i * 29 + (i >> 3));
  // The length of a frame in timer clocks. Multiplying before dividing keeps the rounding loss
  // below one clock.
  const uint64_t frame = kPitHz * kLinesPerFrame / kHorizontalHz;
  // Runs a little past one frame, so starts near its end and just into the next are covered. A
  // line is about 37.9 clocks and 263 is no whole number of lines, so the starts also fall at
  // different points within a line.
  for (uint64_t start = 0; start < frame + 400; start += 263) {
    Rig one, each;
    DacWatch seen_one, seen_each;
    for (Rig* rig : {&one, &each}) {
      Pc& pc = *rig->pc;
      DosSetVector(pc, 0x08, Vector{&WatchingTimer, rig == &one ? &seen_one : &seen_each});
      StartClock(*rig, c.fast_timer);
      pc.AdvanceTo(pc.now + start);
      pc.Spend(start % 256);   // a fraction of a clock
      OutPort(pc, 0x3C8, 7);
    }
    OutPortBytesInBlanking(*one.pc, 0x3C9, data.data(), c.count);
    for (const uint8_t b : data) {
      // First out of any blanking already under way, then to the start of the next, so each byte
      // waits for a fresh edge. With the second loop alone, several bytes could go out in one
      // blanking.
      while ((InPort(*each.pc, 0x3DA) & 1) != 0) {}
      while ((InPort(*each.pc, 0x3DA) & 1) == 0) {}
      OutPort(*each.pc, 0x3C9, b);
    }
    const Pc &a = *one.pc, &b = *each.pc;
    ASSERT_EQ(a.now, b.now) << "start " << start;
    ASSERT_EQ(a.cost_fraction, b.cost_fraction) << "start " << start;
    ASSERT_EQ(a.calls, b.calls) << "start " << start;
    // The wait detector decides how later status reads behave, so a difference here would show
    // only in calls made after the load.
    ASSERT_EQ(a.idle.source, b.idle.source) << "start " << start;
    ASSERT_EQ(a.idle.at_call, b.idle.at_call) << "start " << start;
    ASSERT_EQ(a.idle.length, b.idle.length) << "start " << start;
    ASSERT_EQ(a.idle.earlier[0], b.idle.earlier[0]) << "start " << start;
    ASSERT_EQ(a.idle.earlier[1], b.idle.earlier[1]) << "start " << start;
    ASSERT_EQ(a.idle.last, b.idle.last) << "start " << start;
    ASSERT_EQ(a.vga.status, b.vga.status) << "start " << start;
    ASSERT_EQ(a.vga.status_until, b.vga.status_until) << "start " << start;
    ASSERT_EQ(a.vga.dac, b.vga.dac) << "start " << start;
    ASSERT_EQ(a.vga.write_index, b.vga.write_index) << "start " << start;
    ASSERT_EQ(a.vga.write_phase, b.vga.write_phase) << "start " << start;
    ASSERT_EQ(a.vga.changes, b.vga.changes) << "start " << start;
    ASSERT_EQ(seen_one.seen, seen_each.seen) << "start " << start;
  }
}

INSTANTIATE_TEST_SUITE_P(Loads, OutPortBytesInBlankingCase,
                         ::testing::Values(BlankingCase{"WholePaletteFastTimer", 768, true},
                                           BlankingCase{"WholePaletteSlowTimer", 768, false},
                                           BlankingCase{"OneColour", 3, true},
                                           BlankingCase{"NoBytes", 0, true}),
                         [](const ::testing::TestParamInfo<BlankingCase>& info) { return std::string(info.param.name); });

struct QuietCase {
  const char* name;
  Work kind;
  uint32_t amount, count;
  bool fast_timer;
};

class ChargeWorkQuietlyCase : public ::testing::TestWithParam<QuietCase> {};

// Charges taken quietly leave the machine as that many ChargeWork calls do,
// none of those calls ran anything that came due, and one more would have.
TEST_P(ChargeWorkQuietlyCase, IsChargeWorkUntilSomethingComesDue) {
  const QuietCase& c = GetParam();
  Rig quiet, each;
  for (Rig* rig : {&quiet, &each}) {
    StartClock(*rig, c.fast_timer);
    // Starts both machines part-way through a clock, so the carry from fraction to clock is tested
    // as well.
    rig->pc->Spend(77);
  }
  Pc &a = *quiet.pc, &b = *each.pc;
  uint32_t left = c.count, stretches = 0;
  while (left > 0) {
    // Returns how many of the charges it took, which may be none.
    const uint32_t n = ChargeWorkQuietly(a, c.kind, c.amount, left);
    for (uint32_t i = 0; i < n; ++i) {
      // Read before the charge, since running an event moves the next one on and the comparison
      // would then be with the wrong time.
      const uint64_t due = b.next_event;
      ChargeWork(b, c.kind, c.amount);
      ASSERT_LT(b.now, due) << "a quiet charge reached what came due";
    }
    ASSERT_EQ(a.now, b.now);
    ASSERT_EQ(a.cost_fraction, b.cost_fraction);
    ASSERT_EQ(a.calls, b.calls);
    left -= n;
    if (left == 0) break;
    const uint64_t due = b.next_event;
    // The charge that the quiet path would not take is made the ordinary way on both machines.
    // This also keeps the loop moving when n is 0.
    ChargeWork(a, c.kind, c.amount);
    ChargeWork(b, c.kind, c.amount);
    // Skipped when nothing was taken: work that is long enough is never quiet, however far off the
    // next event is.
    if (n > 0) {
      EXPECT_GE(b.now, due) << "one more charge would still have been quiet";
    }
    ++stretches;
    --left;
  }
  EXPECT_EQ(a.now, b.now);
  EXPECT_EQ(a.calls, b.calls);
  EXPECT_EQ(a.BiosTicks(), b.BiosTicks());
  // Leaves out the cases that may finish with no event on the way: few charges, or charges of no
  // work.
  if (c.count >= 1000 && c.amount > 0 && c.amount < 100000) {
    EXPECT_GE(stretches, 1u) << "nothing came due in the middle";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Charges, ChargeWorkQuietlyCase,
    ::testing::Values(QuietCase{"ColumnsFastTimer", Work::VideoBytes, 200, 5000, true},
                      QuietCase{"ColumnsSlowTimer", Work::VideoBytes, 200, 5000, false},
                      QuietCase{"MemoryBytes", Work::MemoryBytes, 3072, 4000, true},
                      QuietCase{"NothingToDo", Work::VideoBytes, 0, 3000, true},
                      QuietCase{"NoCharges", Work::VideoBytes, 200, 0, true},
                      // Work this long lets interrupts in on its way: never quiet.
                      QuietCase{"LongWork", Work::VideoBytes, 64000, 50, false}),
    [](const ::testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

TEST(Vga, RetraceAt70HzAndBlankingEveryLine) {
  Rig rig;
  Pc& pc = *rig.pc;
  // The vertical retrace, waited for the way the modules do: bit 3 clear, then set.
  int retraces = 0;
  // As many timer clocks as there are in one second of virtual time.
  uint64_t end = pc.now + kPitHz;
  const uint64_t calls0 = pc.calls;
  while (pc.now < end) {
    // Leaves a retrace already under way, so that the same one is not counted twice.
    while (InPort(pc, 0x3DA) & 8) {}
    while (!(InPort(pc, 0x3DA) & 8)) {}
    ++retraces;
  }
  EXPECT_NEAR(retraces, 70, 1);
  EXPECT_LT(pc.calls - calls0, 2000u);   // a busy wait jumps to the change it waits for
  // The blanking edges, waited for one at a time with a port write between.
  int blanks = 0;
  end = pc.now + kPitHz / 10;
  while (pc.now < end) {
    while (InPort(pc, 0x3DA) & 1) {}
    while (!(InPort(pc, 0x3DA) & 1)) {}
    OutPort(pc, 0x3C8, 0);
    ++blanks;
  }
  // Of 31469 lines a second, 70 frames of 48 lines each have no edge of their own, which leaves
  // 28109, or about 2810 in a tenth of a second.
  EXPECT_NEAR(blanks, (31469 - 70 * 48) / 10, 100);   // every line but those inside vertical blanking
}

// The jump a busy wait on 3DAh takes must land on the very first clock at which
// the status reads differently, wherever in the frame (and however late) it starts.
TEST(Vga, NextStatusChangeIsTheFirstClockThatReadsDifferently) {
  // Ten hours is about 43 thousand million clocks, well past 32 bits, so a clock cut to 32 bits on
  // the way would fail here.
  for (const uint64_t origin : {uint64_t{0}, uint64_t{10} * 3600 * kPitHz + 12345}) {
    const uint64_t frame = kPitHz / 70 + 1;
    for (uint64_t clock = origin; clock < origin + 2 * frame; ++clock) {
      const uint8_t status = VgaStatusAt(clock);
      // The plain answer, found by stepping one clock at a time; the quick calculation must agree
      // with it at every clock of two frames.
      uint64_t next = clock + 1;
      while (VgaStatusAt(next) == status) ++next;
      ASSERT_EQ(VgaNextStatusChange(clock), next) << "clock " << clock << " status " << int(status);
    }
  }
}

struct AdapterCase {
  Adapter adapter;
  bool supported;
  uint8_t code;
};

class DisplayCombination : public ::testing::TestWithParam<AdapterCase> {};

TEST_P(DisplayCombination, FollowsTheAdapter) {
  MachineConfig config = Rig::Default();
  config.adapter = GetParam().adapter;
  Rig rig(config);
  Regs r;
  // AL goes in as 0, so 0x1A coming back in it can only be the BIOS's sign that it knows the call.
  r.ax = 0x1A00;
  Intr(*rig.pc, 0x10, r);
  // An adapter without the call must not return that sign; its code in the case is then not looked
  // at.
  EXPECT_EQ(Lo(r.ax) == 0x1A, GetParam().supported);
  if (GetParam().supported) {
    EXPECT_EQ(Lo(r.bx), GetParam().code);
  }
}

std::string AdapterName(const ::testing::TestParamInfo<AdapterCase>& i) {
  static const char* const kNames[] = {"Vga", "Mcga", "Ega", "Ega64", "EgaMono",
                                       "Cga", "Hercules", "Att400", "Pc3270", "None"};
  // The adapter's value is the index, so the names must stay in the order of the enum.
  return kNames[static_cast<int>(i.param.adapter)];
}

INSTANTIATE_TEST_SUITE_P(Adapters, DisplayCombination,
                         ::testing::Values(AdapterCase{Adapter::Vga, true, 0x08}, AdapterCase{Adapter::Mcga, true, 0x0C},
                                           AdapterCase{Adapter::Ega, false, 0}, AdapterCase{Adapter::Cga, false, 0},
                                           AdapterCase{Adapter::Hercules, false, 0},
                                           AdapterCase{Adapter::None, false, 0}),
                         AdapterName);

TEST(Bios, ModeSetLoadsTheDefaultPaletteAndGetModeReportsIt) {
  Rig rig;
  Pc& pc = *rig.pc;
  // Cleared first, so that the colours checked below can only come from the mode set.
  pc.vga.dac.fill(0);
  Regs r;
  r.ax = 0x0013;
  Intr(pc, 0x10, r);
  const uint8_t* dac = pc.vga.dac.data();
  EXPECT_EQ(dac[15 * 3], 63);                         // bright white
  EXPECT_EQ(dac[1 * 3 + 2], 42);                      // blue
  EXPECT_EQ(dac[31 * 3], 63);                         // top of the grey ramp
  EXPECT_EQ(std::vector<uint8_t>(dac + 32 * 3, dac + 33 * 3), (std::vector<uint8_t>{0, 0, 63}));
  EXPECT_EQ(std::vector<uint8_t>(dac + 40 * 3, dac + 41 * 3), (std::vector<uint8_t>{63, 0, 0}));
  // The three values cannot be negative, so a sum of 0 means that each is 0: the last register is
  // black.
  EXPECT_EQ(dac[255 * 3] + dac[255 * 3 + 1] + dac[255 * 3 + 2], 0);
  r.ax = 0x0F00;
  Intr(pc, 0x10, r);
  EXPECT_EQ(Lo(r.ax), 0x13);
  EXPECT_EQ(Hi(r.ax), 40);
}

TEST(Bios, DacBlockCallsAndPixelCalls) {
  Rig rig;
  Pc& pc = *rig.pc;
  Regs r;
  r.ax = 0x0013;
  Intr(pc, 0x10, r);
  uint8_t table[6] = {10, 20, 30, 40, 50, 60}, back[6] = {};
  r = Regs{};
  r.ax = 0x1012;
  r.bx = 100;
  r.cx = 2;
  r.ptr = table;
  Intr(pc, 0x10, r);
  // BX and CX still hold first register 100 and count 2 from the call that wrote the block; the
  // test relies on that call leaving them alone.
  r.ax = 0x1017;
  r.ptr = back;
  Intr(pc, 0x10, r);
  EXPECT_EQ(0, std::memcmp(table, back, 6));
  // Looks at the DAC directly, as two calls wrong in the same way would still give the table back.
  EXPECT_EQ(pc.vga.dac[101 * 3 + 2], 60);
  r = Regs{};
  r.ax = 0x0C2A;
  r.cx = 319;
  r.dx = 199;
  Intr(pc, 0x10, r);
  EXPECT_EQ(RealPtr(pc, 0xA000, 0)[63999], 0x2A);
  r.ax = 0x0D00;
  // Column and row are still in CX and DX from the write, so this reads the same pixel, byte 199 *
  // 320 + 319 = 63999.
  Intr(pc, 0x10, r);
  EXPECT_EQ(Lo(r.ax), 0x2A);
}

TEST(Keyboard, ScriptedKeysReachTheBiosBufferThroughInt9) {
  Rig rig;
  Pc& pc = *rig.pc;
  rig.Key(0.2, 0x01);   // Escape
  // The shift key goes down at 0.5 s, between the two keys, so Escape is read plain and the A
  // shifted.
  pc.AddInput(PendingInput{kPitHz / 2, PendingInput::Kind::KeyByte, 0x2A, 0, 0, 0, false});   // LShift down
  rig.Key(0.6, 0x1E);                                                                        // A
  Regs r;
  r.ax = 0x0100;
  Intr(pc, 0x16, r);
  // The zero flag means no key is waiting: the first is due at 0.2 s and the clock has hardly
  // moved.
  EXPECT_TRUE(r.flags & kZeroFlag);
  r.ax = 0x0000;
  Intr(pc, 0x16, r);   // waits
  // Scan code in the high byte, character in the low one: 01 and 1B for Escape.
  EXPECT_EQ(r.ax, 0x011B);
  EXPECT_NEAR(rig.Seconds(), 0.2, 0.01);
  r.ax = 0x0000;
  Intr(pc, 0x16, r);
  EXPECT_EQ(r.ax, 0x1E41);   // shifted: 'A'
  EXPECT_EQ(InPort(pc, 0x60), 0x1E);
}

TEST(Keyboard, BufferHoldsFifteenKeys) {
  Rig rig;
  for (int i = 0; i < 20; ++i) BiosKeyboardPut(*rig.pc, 0x1E61);
  // The BIOS buffer is a ring of 16 words with one left empty to tell full from empty, so keys
  // past the fifteenth are dropped.
  EXPECT_EQ(BiosKeysInBuffer(*rig.pc), 15);
}

TEST(Mouse, NoDriverFailingResetAndCallbackEvents) {
  MachineConfig none = Rig::Default();
  none.mouse = false;
  // A program finds out that there is no mouse driver from the empty vector, before it makes any
  // call.
  EXPECT_TRUE(DosGetVector(*Rig(none).pc, 0x33).IsNull());

  MachineConfig failing = Rig::Default();
  failing.mouse_fails = true;
  Rig bad(failing);
  Regs r;
  r.ax = 0;
  Intr(*bad.pc, 0x33, r);
  EXPECT_EQ(r.ax, 0);

  Rig rig;
  r = Regs{};
  r.ax = 0;
  Intr(*rig.pc, 0x33, r);
  EXPECT_EQ(r.ax, 0xFFFF);
  EXPECT_EQ(r.bx, 2);
  struct Seen { std::vector<Regs> calls; } seen;
  r = Regs{};
  r.ax = 0x0C;
  r.cx = 0x06;   // left down and up only
  r.vec = Vector{[](Pc&, Regs& c, void* d) { static_cast<Seen*>(d)->calls.push_back(c); }, &seen};
  Intr(*rig.pc, 0x33, r);
  // The mask leaves movement out, so this must cause no callback, yet it has to shift the position
  // that the next one reports: 320 + 20 = 340.
  rig.MouseMoveAt(0.1, 20, 0);
  rig.MouseButtonAt(0.2, 0, true);
  rig.MouseButtonAt(0.3, 0, false);
  rig.Run(0.5);
  ASSERT_EQ(seen.calls.size(), 2u);
  // AX tells which event caused the call, in the bits of the mask: 2 for left down, 4 for left up.
  // BX holds the buttons as they are after it.
  EXPECT_EQ(seen.calls[0].ax, 0x02);
  EXPECT_EQ(seen.calls[0].bx, 1);
  EXPECT_EQ(seen.calls[0].cx, 340);   // reset centres the pointer at (320, 100)
  EXPECT_EQ(seen.calls[1].ax, 0x04);
  EXPECT_EQ(seen.calls[1].bx, 0);
}

int HeapHog(Pc& pc) {
  struct Flag { bool ran; };
  auto* flag = static_cast<Flag*>(DataSegment(pc, sizeof(Flag), alignof(Flag)));
  AddExitStep(pc, [](Pc&, void* d) { static_cast<Flag*>(d)->ran = true; }, flag);
  // Has no end of its own; the program stops when GetMem finds no room. Of 200 KB, three blocks of
  // 60000 bytes fit and the fourth fails.
  for (;;) GetMem(pc, 60000);
}

TEST(RunTime, HeapOverflowIsRunError203AndRunsTheExitChain) {
  MachineConfig config = Rig::Default();
  config.heap_bytes = 200 * 1024;
  Pc pc(config);
  EXPECT_EQ(RunProgram(pc, &HeapHog), 203);
  // The flag is the first thing in the program's data segment, so asking for one byte there finds
  // it again after the program has ended.
  EXPECT_TRUE(*static_cast<bool*>(DataSegment(pc, 1, 1)));
  ASSERT_FALSE(pc.text_lines.empty());
  EXPECT_EQ(pc.text_lines.back(), "Runtime error 203");
}

TEST(RunTime, HeapGivesBackFreedBlocks) {
  Rig rig;
  const uint32_t before = MaxAvail(*rig.pc);
  void* a = GetMem(*rig.pc, 1000);
  void* b = GetMem(*rig.pc, 3);
  EXPECT_NE(a, b);
  // The caller gives the size back with the block, so it must be the size that was asked for.
  FreeMem(*rig.pc, a, 1000);
  FreeMem(*rig.pc, b, 3);
  // The largest free block is as big as before only if both pieces joined up again with the space
  // around them.
  EXPECT_EQ(MaxAvail(*rig.pc), before);
}

TEST(RunTime, RandomFollowsTheGeneratorAndSeedsFromTheClock) {
  MachineConfig config = Rig::Default();
  config.time_hundredths = 10 * 360000 + 20 * 6000 + 30 * 100 + 40;
  Rig rig(config);
  // From state 0 the generator steps to 1, and the top 32 bits of 1 * 100 are 0.
  EXPECT_EQ(Random(*rig.pc, 100), static_cast<uint16_t>((uint64_t{1} * 100) >> 32));   // state 0 -> 1
  RandSeed(*rig.pc) = 0;
  EXPECT_EQ(Random(*rig.pc, 65535), 0);
  Randomize(*rig.pc);
  const DosTime t = DosGetTime(*rig.pc);
  // Seconds and hundredths go in the high word, hours and minutes in the low one: 10:20 gives 10 *
  // 256 + 20 = 2580 there.
  EXPECT_EQ(RandSeed(*rig.pc), (uint32_t{t.second * 256u + t.hundredths} << 16) | (t.hour * 256u + t.minute));
  const uint32_t seed = RandSeed(*rig.pc);
  // Unsigned arithmetic wraps at 32 bits, which is the generator's modulus. The top half of the
  // product with 65 then lies between 0 and 64.
  const uint32_t next = seed * 134775813u + 1u;
  EXPECT_EQ(Random(*rig.pc, 65), static_cast<uint16_t>((uint64_t{next} * 65) >> 32));
}

TEST(Console, StartsInTextModeWritesLinesAndPauses) {
  MachineConfig config = Rig::Default();
  // Starts in a graphics mode, so that text mode afterwards is the console's doing.
  config.start_mode = 0x13;
  Rig rig(config);
  ConsoleStart(*rig.pc);
  EXPECT_EQ(rig.pc->VideoMode(), 3);
  ConsoleWriteLine(*rig.pc, "Hello", 5);
  EXPECT_EQ(rig.pc->text_lines.back(), "Hello");
  EXPECT_EQ(RealPtr(*rig.pc, 0xB800, 0)[0], 'H');
  const double before = rig.Seconds();
  ConsoleDelay(*rig.pc, 250);
  EXPECT_NEAR(rig.Seconds() - before, 0.25, 0.001);
  BiosKeyboardPut(*rig.pc, 0x4800);   // an extended key: 0, then the scan code
  EXPECT_TRUE(ConsoleKeyPressed(*rig.pc));
  // One extended key takes two reads: the 0 comes first, and the scan code is kept for the next
  // call.
  EXPECT_EQ(ConsoleReadKey(*rig.pc), 0);
  EXPECT_EQ(ConsoleReadKey(*rig.pc), 0x48);
}

}  // namespace
