// The FLI player's seeded mutation loop.
#include "fuzz/fli/fli_seeds.h"
#include "fuzz/fuzz_loop.h"

int main(int argc, char** argv) { return fuzz_loop::Main(argc, argv, "fli", FliSeeds(), 140000); }
