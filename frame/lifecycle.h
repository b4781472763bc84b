// The life cycle every module shares: signature, adapter check, key flush.
#pragma once

#include <cstdint>

#include "frame/saver.h"

// Ties the frame's state to this run's machine; first thing a module does.
void BindSaver(Saver& s, Pc& pc);
// The start-up of every module but blood: the console library, the tick
// service, the graphics layer, the event service, then the signature copied.
void StartSaver(Saver& s, Pc& pc, const uint8_t* signature);
// Copies the saver signature (length byte and text) into the global text variable.
void CopySignature(Saver& s, const uint8_t* signature);
// The adapter check: false (after the message) when there is neither VGA nor MCGA.
bool HasVgaOrMcga(Saver& s);
// Reads and drops one waiting keystroke, if any.
void KeyFlush(Saver& s);

extern const char kAdapterMessage[];
