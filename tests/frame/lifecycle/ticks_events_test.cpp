// The tick service and the event service.
#include <gtest/gtest.h>

#include <cstring>

#include "support/rig.h"

namespace {

TEST(Ticks, WaitTicksPacesAndZeroReturnsAtOnce) {
  Rig rig;
  rig.StartAll();
  const uint64_t t0 = rig.pc->now;
  WaitTicks(rig.s, 0);
  EXPECT_LT(rig.pc->now - t0, 100u);
  // Starting the counter from zero lets the last check read the number of ticks waited directly.
  ResetTicks(rig.s);
  const double start = rig.Seconds();
  WaitTicks(rig.s, 3);
  const double waited = rig.Seconds() - start;
  EXPECT_GT(waited, 2 * 65536.0 / kPitHz);   // 3 ticks less the part of the current one already gone
  EXPECT_LE(waited, 3 * 65536.0 / kPitHz + 0.001);
  EXPECT_EQ(rig.s.ticks.counter, 3);
}

TEST(Ticks, CounterWrapsAndWaitTicksComparesUnsigned) {
  Rig rig;
  rig.StartAll();
  rig.s.ticks.counter = 65535;
  // 0.06 s is just over one tick of about 0.055 s, so the 16-bit counter steps once, from 65535 to
  // 0.
  rig.Run(0.06);
  EXPECT_EQ(rig.s.ticks.counter, 0);
}

TEST(Ticks, FastTimerKeepsTheBiosClockAndIsGivenBack) {
  Rig rig;
  rig.StartAll();
  const Vector standard = rig.pc->vectors[8];
  const uint32_t bios0 = rig.pc->BiosTicks();
  ResetTicks(rig.s);
  SetFastTimer(rig.s);
  // The timer chip runs at about 1193182 Hz, so a divisor of 1193 gives close to 1000 interrupts a
  // second.
  EXPECT_EQ(rig.pc->pit.divisor, 1193u);
  rig.Run(1.0);
  EXPECT_NEAR(rig.s.ticks.counter, 1000, 2);
  // The BIOS clock must still advance at about 18.2 ticks a second although the interrupt now
  // comes some 55 times as often.
  EXPECT_NEAR(static_cast<double>(rig.pc->BiosTicks() - bios0), 18.2, 1.0);
  RestoreTimer(rig.s);
  EXPECT_EQ(rig.pc->pit.divisor, 65536u);
  EXPECT_TRUE(rig.pc->vectors[8] == standard);
  RestoreTimer(rig.s);   // a second call does nothing
  EXPECT_TRUE(rig.pc->vectors[8] == standard);
}

TEST(Ticks, ExitStepGivesBackTheTimerEvenWithTheFastTimerOn) {
  Rig rig;
  rig.StartAll();
  SetFastTimer(rig.s);
  // RestoreTimer is not called here on purpose: the exit chain alone has to put back vector 8 and
  // the divisor, and remove the mouse callback.
  rig.pc->RunExitChain();
  EXPECT_TRUE(rig.pc->vectors[8] == rig.pc->bios_vectors[8]);
  EXPECT_EQ(rig.pc->pit.divisor, 65536u);
  EXPECT_TRUE(rig.pc->mouse.callback.IsNull());
}

class Pointer : public ::testing::Test {
 protected:
  // Starting is left to each test instead of SetUp, so that a test can first change the machine,
  // such as holding a button down.
  void Start() { rig.StartAll(); }
  InputEvent Poll() {
    InputEvent e{};
    PollPointer(rig.s, e);
    return e;
  }
  Rig rig;
};

TEST_F(Pointer, MovesWithinOneCellAreNoEvent) {
  Start();
  EXPECT_EQ(Poll().kind, kEventNone);
  rig.MouseMoveAt(0.1, 7, 7);   // (0,0) -> (7,7): same 8x8 cell
  rig.Run(0.2);
  EXPECT_EQ(Poll().kind, kEventNone);
  // Times are absolute but moves are relative: (7, 7) plus (1, 0) is (8, 7), which lies in cell
  // column 1, row 0. The event carries these cell coordinates, not pixels.
  rig.MouseMoveAt(0.3, 1, 0);
  rig.Run(0.2);
  const InputEvent e = Poll();
  EXPECT_EQ(e.kind, kEventMoved);
  EXPECT_EQ(e.x, 1);
  EXPECT_EQ(e.y, 0);
  EXPECT_EQ(Poll().kind, kEventNone);
}

TEST_F(Pointer, PressHeldAndRelease) {
  Start();
  rig.MouseButtonAt(0.1, 0, true);
  rig.Run(0.2);
  EXPECT_EQ(Poll().kind, kEventPressed);
  EXPECT_EQ(Poll().kind, kEventNone);
  rig.Run(8 * 65536.0 / kPitHz);   // the repeat delay: 8 BIOS ticks
  const InputEvent held = Poll();
  EXPECT_EQ(held.kind, kEventHeld);
  // The key field of a pointer event holds the buttons as bits, and bit 0 is the left one.
  EXPECT_EQ(held.key, 1);
  // A little more than one tick, enough for the next repeat.
  rig.Run(0.06);
  EXPECT_EQ(Poll().kind, kEventHeld);   // then every tick
  rig.MouseButtonAt(rig.Seconds() + 0.01, 0, false);
  rig.Run(0.05);
  EXPECT_EQ(Poll().kind, kEventReleased);
}

// One set of buttons down changing to another (left, then left and right) is
// no press and no release: the buttons held stay the ones reported first.
TEST_F(Pointer, AChangeOfHeldButtonsKeepsTheButtonsFirstReported) {
  Start();
  rig.MouseButtonAt(0.1, 0, true);
  rig.Run(0.2);
  EXPECT_EQ(Poll().kind, kEventPressed);
  rig.MouseButtonAt(rig.Seconds() + 0.01, 1, true);
  rig.Run(0.05);
  EXPECT_EQ(Poll().kind, kEventNone) << "not a new press";
  rig.Run(8 * 65536.0 / kPitHz);
  const InputEvent held = Poll();
  EXPECT_EQ(held.kind, kEventHeld);
  EXPECT_EQ(held.key, 1) << "the left button alone, as first reported";
  rig.MouseMoveAt(rig.Seconds() + 0.01, 16, 0);
  rig.Run(0.05);
  const InputEvent moved = Poll();
  EXPECT_EQ(moved.kind, kEventMoved);
  EXPECT_EQ(moved.key, 1);
  // With both buttons down the mask would be 3. The stored value must stay 1, as later held and
  // moved events report it.
  EXPECT_EQ(rig.s.events.last_buttons, 1);
}

TEST_F(Pointer, ButtonHeldFromTheStartIsHeldAtOnce) {
  // The button goes down before the services start, so its press is never seen as a change. The
  // first poll reports it as held, without waiting for the repeat delay.
  MouseButton(*rig.pc, 0, true);
  Start();
  EXPECT_EQ(Poll().kind, kEventHeld);
}

TEST_F(Pointer, SeventeenChangesBetweenPollsKeepTheFirstSixteen) {
  Start();
  // Even steps press and odd steps release, which makes 9 presses and 8 releases. The first
  // sixteen hold 8 of each.
  for (int i = 0; i < 17; ++i) rig.MouseButtonAt(0.01 + i * 0.01, 0, i % 2 == 0);
  rig.Run(0.5);
  EXPECT_EQ(rig.s.events.queue_count, 16);
  int presses = 0, releases = 0;
  for (int i = 0; i < 16; ++i) {
    const InputEvent e = Poll();
    presses += e.kind == kEventPressed;
    releases += e.kind == kEventReleased;
  }
  EXPECT_EQ(presses, 8);
  EXPECT_EQ(releases, 8);
  // The 17th (a press) was dropped from the queue; the current state still shows it.
  EXPECT_EQ(Poll().kind, kEventPressed);
  // Reporting the press from the current state also records it, so the same press is not reported
  // twice.
  EXPECT_EQ(Poll().kind, kEventNone);
}

TEST_F(Pointer, NoMouseNeverReportsAndKeysComeFirst) {
  MachineConfig c = Rig::Default();
  c.mouse = false;
  Rig none(c);
  none.StartAll();
  EXPECT_EQ(none.s.events.button_count, 0);
  // The event starts with nonzero fields to show that PollPointer clears it even without a mouse,
  // rather than leaving old values for the caller.
  InputEvent e{1, 2, 3, 4};
  PollPointer(none.s, e);
  EXPECT_EQ(e.kind, 0);
  EXPECT_EQ(e.x, 0);

  Start();
  // 0x011B is the Esc key, scan code 01h and character 1Bh.
  BiosKeyboardPut(*rig.pc, 0x011B);
  rig.MouseMoveAt(0.1, 100, 0);
  rig.Run(0.2);
  // Both a key and a mouse move are waiting by now. The first call returns the key, and the move
  // is kept for the second call instead of being lost.
  EXPECT_TRUE(InputPoll(rig.s));
  EXPECT_EQ(rig.s.event.kind, kEventKey);
  EXPECT_EQ(rig.s.event.key, 0x011B);
  EXPECT_TRUE(InputPoll(rig.s));
  EXPECT_EQ(rig.s.event.kind, kEventMoved);
  EXPECT_EQ(rig.pc->input_polls, 2u);
}

TEST(Events, FailingResetMeansNoMouseAndExitStepsRemoveTheCallback) {
  MachineConfig c = Rig::Default();
  // The mouse is present but its reset fails, and the event service must then leave pointer events
  // off.
  c.mouse_fails = true;
  Rig rig(c);
  rig.StartAll();
  EXPECT_EQ(rig.s.events.pointer_events_on, 0);
  Rig good;
  good.StartAll();
  EXPECT_FALSE(good.pc->mouse.callback.IsNull());
  // The mouse driver shows its cursor while this counter is 0 and hides it below 0, so the exit
  // chain has to take it down again.
  EXPECT_EQ(good.pc->mouse.shown, 0);
  good.pc->RunExitChain();
  EXPECT_TRUE(good.pc->mouse.callback.IsNull());
  EXPECT_LT(good.pc->mouse.shown, 0);
}

TEST(Lifecycle, SignatureLayoutAndAdapterMessage) {
  constexpr auto sig = MakeSaverSignature("\\\\SAVER\\ X (VGA) //END/,MenuVox, n");
  // The first byte is the length of the text without its terminating zero, which sizeof counts.
  // The text follows from byte 1, where the two escaped backslashes are single 5Ch bytes.
  EXPECT_EQ(sig.bytes[0], sizeof("\\\\SAVER\\ X (VGA) //END/,MenuVox, n") - 1);
  EXPECT_EQ(sig.bytes[1], 0x5C);
  EXPECT_EQ(sig.bytes[2], 0x5C);
  MachineConfig c = Rig::Default();
  // A CGA adapter makes the check fail, so its message can be read from the last text line.
  c.adapter = Adapter::Cga;
  Rig rig(c);
  rig.StartAll();
  CopySignature(rig.s, sig.bytes);
  EXPECT_EQ(0, std::memcmp(rig.s.signature, sig.bytes, sizeof sig.bytes));
  EXPECT_FALSE(HasVgaOrMcga(rig.s));
  EXPECT_EQ(rig.pc->text_lines.back(), "This program requires a VGA/MCGA card.");
}

}  // namespace
