// The text screen the shell leaves when it starts a module: what the opening
// fade darkens and where the module's messages appear.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Pc;

struct TextScreen {
  std::vector<uint8_t> cells;   // 80x25 character/attribute pairs, 4000 bytes
  uint8_t cursor_row = 24;      // where the next console line goes (column 0)
};

// The MenuVox shell's menu screen, in code page 437.
TextScreen ShellTextScreen();
// An empty black screen, the cursor at the top: what a screen saver starts
// from under XScreenSaver, which has already faded the desktop to black.
TextScreen BlackTextScreen();

// A file of exactly 4000 bytes is taken as character/attribute pairs (a dump of
// B800:0000, cursor on the last row). Anything else is text: at most 25 lines
// of at most 80 characters, LF or CR LF, tabs every 8 columns, a DOS end-of-file
// byte (1Ah) ends it; bytes are code page 437, or UTF-8 when the file is valid
// UTF-8 (characters code page 437 lacks become '?'). Text is light grey on
// black, the cursor on the line after the text.
bool LoadTextScreen(const std::string& path, TextScreen& out, std::string& error);

// Code page 437 for a Unicode character, or 0 when it has none.
uint8_t Cp437FromUnicode(uint32_t code_point);

// Writes the screen into the machine's text memory and puts the cursor there.
void PutTextScreen(Pc& pc, const TextScreen& screen);
