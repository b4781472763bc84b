// Seed inputs for the FLI and settings fuzz targets, made with our writer.
#pragma once

#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> FliSeeds();
std::vector<std::vector<uint8_t>> SettingsSeeds();
