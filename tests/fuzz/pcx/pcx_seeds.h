// Starting inputs for the decoder's fuzzing: the logo and the small pictures
// of the decoder's tests, one of each kind and edge.
#pragma once

#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> PcxSeeds();
