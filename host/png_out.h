// Snapshots of what the monitor shows, as 8-bit indexed PNG files.
#pragma once

#include <cstdint>
#include <string>

// Writes an 8-bit indexed PNG with all 256 palette entries (rgb8: 256 × R, G, B).
// pixels holds h rows of w colour numbers.  Returns false and sets error to a one-line
// message when the file cannot be written; no partial file is left behind.
bool WriteIndexedPng(const std::string& path, int w, int h, const uint8_t* pixels,
                     const uint8_t rgb8[768], std::string& error);

// DAC values (6 bits; higher bits ignored, as the DAC does) to 8 bits, 63 -> 255.
void Dac6ToRgb8(const uint8_t dac6[768], uint8_t rgb8[768]);
