// The text screen's character set in the browser: the native host's glyphs,
// written out by font_gen at build time.
#include "host/text_font.h"

extern const uint8_t kWebGlyphs[256][16];
extern const uint32_t kWebCp437[256];

const uint8_t* TextGlyph(uint8_t code) { return kWebGlyphs[code]; }
uint32_t Cp437ToUnicode(uint8_t code) { return kWebCp437[code]; }
