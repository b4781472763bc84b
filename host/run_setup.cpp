/*
 * Turns parsed host options into what the machine starts with, and feeds it the scripted input.
 * MachineConfigFor copies the options across and fills in the local time when none was given.
 * QueueScriptInput splits events by time: those at 0 act on the machine at once, later ones are
 * queued with their time stamp.
 */
#include "host/run_setup.h"

#include <ctime>
#include <utility>

#include "formats/signature/signature.h"

// The first byte counts the bytes after it, hence the + 1 for the whole length. The parser gives
// the description as an offset from the signature's start.
std::string SignatureDescription(const uint8_t* signature) {
  SignatureText text;
  if (ParseSignatureText(signature, size_t{signature[0]} + 1, text) != SignatureFault::kNone) return "";
  return std::string(reinterpret_cast<const char*>(signature) + text.description_at, text.description_length);
}

// The match is exact and case-sensitive; out stays untouched when no name fits.
bool ParseAdapter(const std::string& name, Adapter& out) {
  static const std::pair<const char*, Adapter> kNames[] = {
      {"vga", Adapter::Vga},           {"mcga", Adapter::Mcga},         {"ega", Adapter::Ega},
      {"ega64", Adapter::Ega64},       {"egamono", Adapter::EgaMono},   {"cga", Adapter::Cga},
      {"hercules", Adapter::Hercules}, {"att400", Adapter::Att400},     {"pc3270", Adapter::Pc3270},
      {"none", Adapter::None}};
  for (const auto& [n, a] : kNames) {
    if (name == n) {
      out = a;
      return true;
    }
  }
  return false;
}

MachineConfig MachineConfigFor(const HostOptions& o) {
  MachineConfig c;
  ParseAdapter(o.adapter, c.adapter);
  c.mouse = !o.no_mouse;
  c.mouse_fails = o.mouse_fails;
  c.mouse_buttons = static_cast<uint8_t>(o.mouse_buttons);
  if (o.heap_kb) c.heap_bytes = *o.heap_kb * 1024u;
  if (o.time_hundredths) {
    c.time_hundredths = *o.time_hundredths;
  } else {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // Whole seconds since local midnight, times 100: 13:30:00 gives 48600 s, so 4860000.
    c.time_hundredths = static_cast<uint32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 100);
  }
  c.drives = o.drives;
  c.cwd = o.cwd;
  c.env = o.env;
  c.args = o.dos_args;
  return c;
}

void QueueScriptInput(Pc& pc, const std::vector<ScriptEvent>& input) {
  for (const ScriptEvent& e : input) {
    const bool at_start = e.at == 0;
    auto key = [&](uint64_t at, uint8_t code) {
      pc.AddInput(PendingInput{at, PendingInput::Kind::KeyByte, code, e.word, 0, 0, false});
    };
    switch (e.kind) {
      case ScriptEvent::Kind::KeyPress:
      case ScriptEvent::Kind::KeyDown:
        // At time 0 a press and a key-down do the same: one key word goes into the buffer, and no
        // release follows. A word given in the script wins over the one derived from the scan
        // code.
        if (at_start) {
          // Already in the BIOS buffer when the module starts.
          const uint16_t word = e.word != 0 ? e.word : BiosKeyWord(e.scan, 0);
          if (word != 0) BiosKeyboardPut(pc, word);
        } else {
          key(e.at, e.scan);
          // A release is the make code with bit 7 set, 0x1E becoming 0x9E. It is added before the
          // next event is looked at, so times can reach AddInput out of order when that event
          // falls within the hold.
          if (e.kind == ScriptEvent::Kind::KeyPress) key(e.at + kScriptKeyHold, static_cast<uint8_t>(e.scan | 0x80));
        }
        break;
      case ScriptEvent::Kind::KeyUp:
        // A release at time 0 is dropped, since a key at time 0 only left a word in the buffer.
        if (!at_start) key(e.at, static_cast<uint8_t>(e.scan | 0x80));
        break;
      case ScriptEvent::Kind::MouseMove:
        if (at_start) MouseMove(pc, e.dx, e.dy);
        else pc.AddInput(PendingInput{e.at, PendingInput::Kind::MouseMove, 0, 0, e.dx, e.dy, false});
        break;
      case ScriptEvent::Kind::MouseDown:
      case ScriptEvent::Kind::MouseUp: {
        const bool down = e.kind == ScriptEvent::Kind::MouseDown;
        if (at_start) MouseButton(pc, e.button, down);
        else pc.AddInput(PendingInput{e.at, PendingInput::Kind::MouseButton, e.button, 0, 0, 0, down});
        break;
      }
    }
  }
}
