// The seeded mutation loop of a decoder-level target, seeded from --corpus
// folders (the committed corpora).
#include "fuzz/fuzz_loop.h"

int main(int argc, char** argv) { return fuzz_loop::Main(argc, argv, MVX_FUZZ_NAME, {}, MVX_FUZZ_MAX_LEN); }
