// The plain build: no test requests.
#include "platform/dos/dos_pc.h"

void TestStart(Pc&) {}
void TestPoll(Pc&) {}
void TestTick(Pc&) {}
void TestExit(Pc&, uint8_t) {}
bool TestKeyPort(Pc&, uint8_t&) { return false; }
bool TestKeyChain(Pc&, const Vector&) { return false; }
