// What every backend of the host (window, headless, browser) makes a run from:
// the machine's configuration, the scripted input and the module's description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/options.h"
#include "platform/machine.h"

// The description a saver signature carries, or empty when it is malformed.
std::string SignatureDescription(const uint8_t* signature);
bool ParseAdapter(const std::string& name, Adapter& out);
MachineConfig MachineConfigFor(const HostOptions& options);
// Puts the scripted input on the machine: events at time 0 are there when the
// module starts, the others come in at their time.
void QueueScriptInput(Pc& pc, const std::vector<ScriptEvent>& input);
// How long a scripted key press holds the key down.
inline constexpr uint64_t kScriptKeyHold = kPitHz / 20;
