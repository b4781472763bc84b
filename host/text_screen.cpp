/*
 * Builds 80x25 text screens as character/attribute pairs and copies them into the emulated
 * machine. A screen is drawn in code (the shell's menu, or a blank one) or loaded from a file,
 * which is read whole, recognised as a raw dump by its size, or else decoded to characters and
 * laid out cell by cell. Drawing goes through a clipped canvas whose cells become a TextScreen.
 * That is a plain value, so nothing reaches the machine until PutTextScreen copies it there.
 */
#include "host/text_screen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/text_font.h"
#include "platform/machine.h"

namespace {

constexpr int kCols = 80, kRows = 25;
constexpr size_t kCells = kCols * kRows * 2;

// Attributes of the shell's screen.
constexpr uint8_t kDesk = 0x17;      // light grey on blue
constexpr uint8_t kTitle = 0x70;     // black on light grey
constexpr uint8_t kFrame = 0x1F;     // white on blue
constexpr uint8_t kItem = 0x1E;      // yellow on blue
constexpr uint8_t kChosen = 0x4F;    // white on red
constexpr uint8_t kHint = 0x30;      // black on cyan
constexpr uint8_t kPrompt = 0x07;    // the DOS line below

// Cells lie row by row, two bytes each: column 34 of row 3 starts at (3 * 80 + 34) * 2 = 548. Put
// drops whatever falls outside the screen, and the other drawing methods go through it, so they
// need no bounds checks of their own.
struct Canvas {
  std::vector<uint8_t> cells = std::vector<uint8_t>(kCells, 0);
  void Put(int col, int row, uint8_t ch, uint8_t attr) {
    if (col < 0 || col >= kCols || row < 0 || row >= kRows) return;
    cells[(row * kCols + col) * 2] = ch;
    cells[(row * kCols + col) * 2 + 1] = attr;
  }
  void Text(int col, int row, const char* text, uint8_t attr) {
    for (; *text; ++text) Put(col++, row, static_cast<uint8_t>(*text), attr);
  }
  void Fill(int col, int row, int width, uint8_t ch, uint8_t attr) {
    for (int i = 0; i < width; ++i) Put(col + i, row, ch, attr);
  }
  // A double-line frame with its inside cleared.
  void Box(int col, int row, int width, int height, uint8_t attr) {
    for (int y = row; y < row + height; ++y) {
      const bool top = y == row, bottom = y == row + height - 1;
      Put(col, y, top ? 0xC9 : bottom ? 0xC8 : 0xBA, attr);
      Fill(col + 1, y, width - 2, top || bottom ? 0xCD : ' ', attr);
      Put(col + width - 1, y, top ? 0xBB : bottom ? 0xBC : 0xBA, attr);
    }
  }
};

// UTF-8 to code points; false when the bytes are not UTF-8.
bool DecodeUtf8(const std::string& bytes, std::vector<uint32_t>& out) {
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    // A sequence cut off by the end of the data is refused here, before its bytes are read: a
    // three-byte lead at index 8 of 10 bytes gives 8 + 2 >= 10. For a single byte the limit is
    // raised by one, so the test cannot fail.
    if (extra < 0 || i + extra >= bytes.size() + (extra == 0 ? 1 : 0)) return false;
    // The shift leaves the payload bits of the lead byte: C3h has one extra byte, so the mask is
    // 1Fh and 3 remains; a following A9h makes it 3 * 64 + 29h = E9h.
    uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const uint8_t c = static_cast<uint8_t>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms (C0h 80h decodes to 0, below the minimum of 80h), surrogates and values past
    // 10FFFFh do not count as UTF-8, which sends the caller to code page 437.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

// The most a text screen's file can hold: 25 lines of 80 characters of up to
// four UTF-8 bytes and a CR LF each. Anything longer is not a screen.
constexpr size_t kMaxTextBytes = kRows * (kCols * 4 + 2);

// Only a regular file (not a FIFO, a device or a folder), read to at most
// what a screen can hold.
bool ReadScreenFile(const std::string& path, std::string& bytes, std::string& error) {
  // The type is looked up before opening, since the mere opening of a device or FIFO can have
  // effects or block.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "'" + path + "' is not a regular file";
    return false;
  }
  // The path may name something else by now, so the type is checked again on the opened
  // descriptor. O_NONBLOCK keeps the open from waiting for a writer should it be a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = fd < 0 ? "cannot read '" + path + "': " + std::strerror(errno) : "'" + path + "' is not a regular file";
    if (fd >= 0) ::close(fd);
    return false;
  }
  // One byte more than the limit of 25 * 322 = 8050 is asked for, so that a file that just fits
  // can be told from one that is too long.
  bytes.assign(kMaxTextBytes + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read '" + path + "': " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // The size must be the true count again, because LoadTextScreen knows a dump by it.
  bytes.resize(got);
  // What follows a DOS end-of-file byte is not read as text.
  if (got > kMaxTextBytes && bytes.find('\x1A') == std::string::npos) {
    error = "'" + path + "' is larger than a text screen (" + std::to_string(kMaxTextBytes) +
            " bytes of text or a 4000-byte screen dump)";
    return false;
  }
  return true;
}

}  // namespace

// Searches the table from code 1 up, so the lowest matching code wins and 0 is left free to mean
// "none". Printable ASCII skips the search; 7Fh does not, because that code shows as U+2302.
uint8_t Cp437FromUnicode(uint32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<uint8_t>(cp);
  for (int code = 1; code < 256; ++code)
    if (Cp437ToUnicode(static_cast<uint8_t>(code)) == cp) return static_cast<uint8_t>(code);
  return 0;
}

TextScreen BlackTextScreen() {
  TextScreen s;
  s.cells.resize(4000);
  for (size_t i = 0; i < s.cells.size(); i += 2) s.cells[i] = ' ', s.cells[i + 1] = 0x07;
  s.cursor_row = 0;
  return s;
}

// Painted from back to front: each step overwrites cells of the ones before, so the order of the
// calls matters.
TextScreen ShellTextScreen() {
  Canvas c;
  for (int row = 0; row < kRows; ++row) c.Fill(0, row, kCols, 0xB0, kDesk);   // the desk, light shade
  c.Fill(0, 0, kCols, ' ', kTitle);
  c.Text(2, 0, "MenuVox", kTitle);
  c.Text(70, 0, "Drive C:", kTitle);

  c.Box(20, 3, 40, 17, kFrame);
  c.Text(34, 3, " MenuVox ", kFrame);
  static constexpr const char* kItems[] = {
      "1  Word processor", "2  Spreadsheet",  "3  Address book", "4  Communications",
      "5  Games",          "6  DOS prompt",   "7  Setup",        "8  Screen saver",
  };
  int row = 5;
  for (const char* item : kItems) {
    const bool chosen = item[0] == '8';
    // The bar covers columns 22 to 57 and has to come before the text, which it would otherwise
    // blank out.
    if (chosen) c.Fill(22, row, 36, ' ', kChosen);
    c.Text(24, row, item, chosen ? kChosen : kItem);
    row += 1;
  }
  // The divider runs between the frame's sides at columns 20 and 59, whose double lines are then
  // replaced by joints.
  c.Fill(21, 14, 38, 0xC4, kFrame);
  c.Put(20, 14, 0xC7, kFrame);
  c.Put(59, 14, 0xB6, kFrame);
  c.Text(23, 15, "Screen saver: starting the module", kFrame);
  c.Text(23, 16, "chosen in Setup. Press a key or", kFrame);
  c.Text(23, 17, "move the mouse to come back here.", kFrame);

  c.Fill(0, 23, kCols, ' ', kHint);
  c.Text(1, 23, "F1 Help  \x18\x19 Choose  Enter Start  F10 Exit", kHint);
  c.Fill(0, 24, kCols, ' ', kPrompt);   // the DOS line the module's messages go to
  return TextScreen{c.cells, 24};
}

// The result is written just before a successful return; on failure `out` keeps its old contents
// and `error` says why.
bool LoadTextScreen(const std::string& path, TextScreen& out, std::string& error) {
  std::string bytes;
  if (!ReadScreenFile(path, bytes, error)) return false;
  // Tested before the cut at 1Ah, since in a dump that byte can be an ordinary character or
  // attribute.
  if (bytes.size() == kCells) {
    out.cells.assign(bytes.begin(), bytes.end());
    out.cursor_row = kRows - 1;
    return true;
  }
  std::string text = bytes.substr(0, bytes.find('\x1A'));
  // Characters as read (controls are told apart on these) and the code page
  // 437 glyphs they show as: a UTF-8 smiley is glyph 01h, yet text.
  std::vector<uint32_t> chars;
  const bool utf8 = DecodeUtf8(text, chars);
  if (!utf8) {
    // DecodeUtf8 may have added characters before it met the bad byte.
    chars.clear();
    for (char ch : text) chars.push_back(static_cast<uint8_t>(ch));   // code page 437 as it stands
  }
  auto glyph = [utf8](uint32_t ch) -> uint8_t {
    if (!utf8 || ch < 0x80) return static_cast<uint8_t>(ch);
    const uint8_t code = Cp437FromUnicode(ch);
    return code != 0 ? code : '?';
  };
  Canvas c;
  for (int i = 0; i < kCols * kRows; ++i) c.cells[i * 2] = ' ', c.cells[i * 2 + 1] = 0x07;
  int row = 0, col = 0;
  bool line_open = false;
  for (size_t i = 0; i < chars.size(); ++i) {
    const uint32_t ch = chars[i];
    // Only a CR right before an LF is dropped; a lone one goes on to the control character test
    // and is refused as 0Dh.
    if (ch == '\r' && i + 1 < chars.size() && chars[i + 1] == '\n') continue;
    if (ch == '\n') {
      ++row;
      col = 0;
      line_open = false;
      continue;
    }
    // Checked when a character arrives, not at the line feed, so a 25th line may end in one.
    if (row >= kRows) {
      error = "'" + path + "' has more than " + std::to_string(kRows) + " lines (and is not a 4000-byte screen dump)";
      return false;
    }
    line_open = true;
    if (ch == '\t') {
      // Moves to the next multiple of 8: column 5 goes to 8, column 8 to 16. From column 80 it
      // would reach 88, hence the cap; a character after that is then refused as too long.
      col = (col / 8 + 1) * 8;
      if (col > kCols) col = kCols;
      continue;
    }
    if (ch < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02Xh", static_cast<unsigned>(ch));
      error = "'" + path + "' line " + std::to_string(row + 1) + ": control character " + hex +
              " (not text, and not a 4000-byte screen dump)";
      return false;
    }
    if (col >= kCols) {
      error = "'" + path + "' line " + std::to_string(row + 1) + " is longer than " + std::to_string(kCols) +
              " characters";
      return false;
    }
    c.Put(col++, row, glyph(ch), 0x07);
  }
  // A last line without a line feed counts too: "a LF b" and "a LF b LF" both use 2 lines, which
  // puts the cursor on row 2, counted from 0. A full screen leaves it on row 24.
  const int used = row + (line_open ? 1 : 0);
  out.cells = c.cells;
  out.cursor_row = static_cast<uint8_t>(used < kRows ? used : kRows - 1);
  return true;
}

// Does nothing outside a text mode or for a screen of the wrong size, as the copy is of a fixed
// 4000 bytes. The BIOS keeps the cursor as a column byte followed by a row byte.
void PutTextScreen(Pc& pc, const TextScreen& screen) {
  if (screen.cells.size() != kCells || !IsTextMode(pc.VideoMode())) return;
  std::memcpy(pc.Linear(kVideoText), screen.cells.data(), kCells);
  uint8_t* bda = pc.Linear(kBiosData);
  bda[kBdaCursor] = 0;
  bda[kBdaCursor + 1] = screen.cursor_row;
  ++pc.vga.changes;
}
