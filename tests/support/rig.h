// A machine and a saver frame on it, for tests of the platform and the frame.
#pragma once

#include <memory>

#include "frame/lifecycle.h"
#include "platform/machine.h"

struct Rig {
  explicit Rig(MachineConfig config = Default()) : pc(std::make_unique<Pc>(config)) { s.pc = pc.get(); }

  static MachineConfig Default() {
    MachineConfig c;
    c.time_hundredths = 12 * 360000;   // noon
    return c;
  }

  // The start-up most modules make: console, ticks, graphics, events.
  void StartAll() {
    ConsoleStart(*pc);
    StartTicks(s);
    StartGraphics(s);
    StartEvents(s);
  }

  double Seconds() const { return static_cast<double>(pc->now) / kPitHz; }
  void Key(double at, uint8_t scan) {
    const auto t = static_cast<uint64_t>(at * kPitHz);
    pc->AddInput(PendingInput{t, PendingInput::Kind::KeyByte, scan, 0, 0, 0, false});
    pc->AddInput(PendingInput{t + kPitHz / 20, PendingInput::Kind::KeyByte, static_cast<uint8_t>(scan | 0x80), 0, 0, 0, false});
  }
  void MouseMoveAt(double at, int dx, int dy) {
    pc->AddInput(PendingInput{static_cast<uint64_t>(at * kPitHz), PendingInput::Kind::MouseMove, 0, 0,
                              static_cast<int16_t>(dx), static_cast<int16_t>(dy), false});
  }
  void MouseButtonAt(double at, uint8_t button, bool down) {
    pc->AddInput(PendingInput{static_cast<uint64_t>(at * kPitHz), PendingInput::Kind::MouseButton, button, 0, 0, 0, down});
  }
  // Lets virtual time run (interrupts come in) for `seconds`.
  void Run(double seconds) { pc->AdvanceTo(pc->now + static_cast<uint64_t>(seconds * kPitHz)); }

  std::unique_ptr<Pc> pc;
  Saver s{};
};
