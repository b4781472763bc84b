/*
 * Redraws the picture held in the back buffer onto the screen, one loop per direction, with
 * WaitRetrace pacing the steps. Row work goes through CopyRowToScreen and MoveBytes; the column
 * wipes go through ColumnSteps, which batches columns, and StripePass lays out the stripes for
 * both rows and columns. The mirror, smear and stripe wipes take their pixels from the back buffer
 * alone and finish one line per step. SlideIn also shifts pixels already on the screen, so each of
 * its steps builds on the one before.
 */
#include "savers/logosoft2/transitions.h"

#include <cstring>

#include "frame/saver.h"
#include "savers/logosoft2/lines.h"

namespace {

constexpr int kLastRow = kScreenHeight - 1, kLastColumn = kScreenWidth - 1;

uint8_t* ScreenRow(Saver& s, int row) { return s.gfx.screen + row * kScreenWidth; }

void MirrorDown(Saver& s, uint8_t delay) {
  for (int i = 0; i <= kLastRow; ++i) {
    // b is the offset of the band's last row, 40 until the bottom edge cuts it: i = 0 gives 40, i
    // = 180 gives 199 - 180 = 19, i = 199 gives 0.
    const int b = (i + 40 < kLastRow ? i + 40 : kLastRow) - i;
    WaitRetrace(s, delay);
    for (int n = 0; n <= b; ++n) CopyRowToScreen(s, static_cast<uint16_t>(i + n), static_cast<uint16_t>(i + b - n));
    // The mirrored band has just put row i + b here; this puts the right row in its place. The
    // next band starts at i + 1, so row i is final from now on.
    CopyRowToScreen(s, static_cast<uint16_t>(i), static_cast<uint16_t>(i));
  }
}

void MirrorUp(Saver& s, uint8_t delay) {
  for (int i = kLastRow; i >= 0; --i) {
    // The same band measured upwards: i = 199 gives 199 - 159 = 40, i = 10 gives 10 - 0 = 10, so i
    // - b never falls below row 0.
    const int b = i - (i - 40 > 0 ? i - 40 : 0);
    WaitRetrace(s, delay);
    for (int n = 0; n <= b; ++n) CopyRowToScreen(s, static_cast<uint16_t>(i - n), static_cast<uint16_t>(i - b + n));
    CopyRowToScreen(s, static_cast<uint16_t>(i), static_cast<uint16_t>(i));
  }
}

// Screen columns first, first + step, ... (count of them, step 1 or -1), one
// after another, each written whole and charged as a column of video bytes:
// where copy[i] holds, back-buffer column `source`, else a line in the draw
// colour. While the charges pass with nothing coming due, nobody can look at
// the screen between them: such a stretch of columns is written row by row.
void ColumnSteps(Saver& s, int first, int step, int count, int source, const bool* copy) {
  Pc& pc = *s.pc;
  int copied[kScreenWidth];
  for (int i = 0; i < count;) {
    // The result counts charges already made, so the columns of the stretch are only drawn below
    // and not charged again.
    const int quiet = static_cast<int>(
        ChargeWorkQuietly(pc, Work::VideoBytes, kScreenHeight, static_cast<uint32_t>(count - i)));
    if (quiet > 0) {
      const int a = first + step * i, b = first + step * (i + quiet - 1);
      // With step -1 the stretch runs leftwards and b is its low end, which memset needs: first =
      // 319, i = 0, quiet = 10 gives a = 319, b = 310, left = 310.
      const int left = a < b ? a : b;
      int copies = 0;
      for (int j = i; j < i + quiet; ++j) {
        // copy is indexed by step, not by screen column, so the column is worked out here.
        if (copy[j]) copied[copies++] = first + step * j;
      }
      for (int y = 0; y < kScreenHeight; ++y) {
        uint8_t* row = ScreenRow(s, y);
        // All copies show the same source column, so one byte serves the whole row.
        const uint8_t shown = s.gfx.back[y * kScreenWidth + source];
        if (copies == quiet) {
          std::memset(row + left, shown, static_cast<size_t>(quiet));
          continue;
        }
        std::memset(row + left, s.gfx.draw_colour, static_cast<size_t>(quiet));
        for (int k = 0; k < copies; ++k) row[copied[k]] = shown;
      }
      i += quiet;
    }
    // The column that ends the quiet stretch is drawn whole and then charged in the ordinary way,
    // so anything coming due finds it complete. It also moves i on when quiet is 0, which keeps
    // the loop from standing still.
    if (i < count) {
      const int l = first + step * i;
      if (copy[i]) CopyColumnToScreen(s, static_cast<uint16_t>(source), static_cast<uint16_t>(l));
      else VLine(s, static_cast<int16_t>(l), 0, kLastRow);
      ++i;
    }
  }
}

// Every step a copy: a smear.
constexpr auto kAllCopies = [] {
  struct {
    bool at[kScreenWidth];
  } all{};
  // Filled for the full width; a shorter pass reads only its first count entries.
  for (bool& b : all.at) b = true;
  return all;
}();

// One stripe pass from line `from` towards `to` (inclusive): the step's line at
// distances 0, 2, 5, 9, ... and colour-0 lines between.
void StripePass(Saver& s, bool columns, int line, int from, int to) {
  const int step = to >= from ? 1 : -1;
  bool copy[kScreenWidth];
  int count = 0;
  int p = 1, q = 1;
  for (int l = from;; l += step) {
    // p is the current gap and q counts up to it. Distance 0 has p = q = 1 and copies; then p = 2
    // makes distance 2 the next copy, and p = 3 makes it distance 5.
    const bool copies = q == p;
    if (copies) {
      ++p;
      q = 1;
    } else {
      ++q;
    }
    // Columns are only noted here and drawn together after the loop; rows are drawn at once.
    if (columns) {
      copy[count++] = copies;
    } else if (copies) {
      CopyRowToScreen(s, static_cast<uint16_t>(line), static_cast<uint16_t>(l));
    } else {
      HLine(s, 0, static_cast<int16_t>(l), kLastColumn);
    }
    // Tested after the line is handled, so a pass with from equal to to still does its one line.
    if (l == to) break;
  }
  if (columns) ColumnSteps(s, from, step, count, line, copy);
}

}  // namespace

void WaitRetrace(Saver& s, uint8_t delay) {
  for (uint8_t k = 0; k < delay; ++k) WaitVerticalRetrace(s);
}

void CopyRowToScreen(Saver& s, uint16_t source_row, uint16_t destination_row) {
  std::memcpy(ScreenRow(s, destination_row), s.gfx.back + source_row * kScreenWidth, kScreenWidth);
  ChargeWork(*s.pc, Work::VideoBytes, kScreenWidth);
}

void CopyColumnToScreen(Saver& s, uint16_t source_column, uint16_t destination_column) {
  const uint8_t* from = s.gfx.back + source_column;
  uint8_t* to = s.gfx.screen + destination_column;
  for (int y = 0; y < kScreenHeight; ++y) to[y * kScreenWidth] = from[y * kScreenWidth];
  ChargeWork(*s.pc, Work::VideoBytes, kScreenHeight);
}

void MoveBytes(Saver& s, const uint8_t* source, uint8_t* destination, uint16_t count) {
  // Four bytes at a time through a register; a tail that is no multiple of 4
  // goes singly, so a stray count still stays inside the area.
  const uint16_t words = count / 4, tail = count % 4;
  uint8_t held[4];
  if (source < destination) {
    // The odd bytes lie at the high end, so going backwards they must move first, before the
    // groups below overwrite their source.
    for (uint16_t i = count; i > count - tail; --i) destination[i - 1] = source[i - 1];
    for (uint16_t w = words; w > 0; --w) {
      // All four bytes are read before any is written, so areas less than four bytes apart also
      // come out right.
      std::memcpy(held, source + (w - 1) * 4, 4);
      std::memcpy(destination + (w - 1) * 4, held, 4);
    }
  } else {
    for (uint16_t w = 0; w < words; ++w) {
      std::memcpy(held, source + w * 4, 4);
      std::memcpy(destination + w * 4, held, 4);
    }
    for (uint16_t i = count - tail; i < count; ++i) destination[i] = source[i];
  }
  ChargeWork(*s.pc, Work::VideoBytes, 2u * count);   // read and written back over the bus
}

void MirrorBandWipe(Saver& s, uint8_t direction, uint8_t delay) {
  if (direction == kMirrorDown) MirrorDown(s, delay);
  else if (direction == kMirrorUp) MirrorUp(s, delay);
}

void SmearWipe(Saver& s, uint8_t direction, uint8_t delay) {
  switch (direction) {
    case kSmearTopToBottom:
      for (int r = 0; r <= kLastRow; ++r) {
        // The first pass fills the screen with row 0; each later one starts a row further on and
        // leaves the finished rows alone.
        for (int n = r; n <= kLastRow; ++n) CopyRowToScreen(s, static_cast<uint16_t>(r), static_cast<uint16_t>(n));
        WaitRetrace(s, delay);
      }
      break;
    case kSmearBottomToTop:
      for (int r = kLastRow; r >= 0; --r) {
        for (int n = r; n >= 0; --n) CopyRowToScreen(s, static_cast<uint16_t>(r), static_cast<uint16_t>(n));
        WaitRetrace(s, delay);
      }
      break;
    case kSmearRightToLeft:
      for (int c = kLastColumn; c >= 0; --c) {
        ColumnSteps(s, c, -1, c + 1, c, kAllCopies.at);   // column c to c, c-1, ..., 0
        WaitRetrace(s, delay);
      }
      break;
    case kSmearLeftToRight:
      for (int c = 0; c <= kLastColumn; ++c) {
        ColumnSteps(s, c, 1, kScreenWidth - c, c, kAllCopies.at);   // column c to c, c+1, ..., 319
        WaitRetrace(s, delay);
      }
      break;
    default:
      break;
  }
}

void StripeWipe(Saver& s, uint8_t direction, uint8_t delay) {
  // HLine, VLine and the memset in ColumnSteps all take the filler from the draw colour, so it has
  // to be set before the first pass.
  s.gfx.draw_colour = 0;   // for any code, and not set back
  switch (direction) {
    case kStripeTopToBottom:
      for (int r = 0; r <= kLastRow; ++r) {
        // Distance 0 is a copy, so this pass puts row r in its own place, and the next pass starts
        // beyond it.
        StripePass(s, false, r, r, kLastRow);
        WaitRetrace(s, delay);
      }
      break;
    case kStripeBottomToTop:
      for (int r = kLastRow; r >= 0; --r) {
        StripePass(s, false, r, r, 0);
        WaitRetrace(s, delay);
      }
      break;
    case kStripeLeftToRight:
      for (int c = 0; c <= kLastColumn; ++c) {
        StripePass(s, true, c, c, kLastColumn);
        WaitRetrace(s, delay);
      }
      break;
    case kStripeRightToLeft:
      for (int c = kLastColumn; c >= 0; --c) {
        StripePass(s, true, c, c, 0);
        WaitRetrace(s, delay);
      }
      break;
    default:
      break;
  }
}

void SlideIn(Saver& s, uint8_t direction, uint8_t delay) {
  switch (direction) {
    case kSlideFromBottom:
      // The rows already in move up in place; only the new row comes from the back buffer.
      for (int i = 0; i < kLastRow; ++i) {
        // The new row waits on the bottom line and is moved up with the others. After i = 198 the
        // rows 0 to 198 are in place, and row 199 follows after the loop.
        CopyRowToScreen(s, static_cast<uint16_t>(i), kLastRow);
        WaitRetrace(s, delay);
        // At most 199 * 320 = 63680 bytes, which still fits the 16-bit count.
        MoveBytes(s, ScreenRow(s, kLastRow - i), ScreenRow(s, kLastRow - 1 - i), static_cast<uint16_t>((i + 1) * kScreenWidth));
      }
      CopyRowToScreen(s, kLastRow, kLastRow);
      break;
    case kSlideFromTop:
      for (int k = 0; k <= kLastRow; ++k) {
        WaitRetrace(s, delay);
        // Moves nothing at k = 0. Row 0 must be moved down before the copy below replaces it.
        MoveBytes(s, ScreenRow(s, 0), ScreenRow(s, 1), static_cast<uint16_t>(k * kScreenWidth));
        CopyRowToScreen(s, static_cast<uint16_t>(kLastRow - k), 0);
      }
      break;
    case kSlideFromRight:
      for (int i = 0; i < kLastColumn; i += 2) {
        WaitRetrace(s, delay);
        // The box takes in the i columns already shown plus two: 318 to 319 at i = 0, the whole
        // width at i = 318. The new pair then goes to the right edge.
        ScrollBoxLeft(s, static_cast<int16_t>(kLastColumn - 1 - i), 0, kLastColumn, kLastRow, 2);
        CopyColumnToScreen(s, static_cast<uint16_t>(i), kLastColumn - 1);
        CopyColumnToScreen(s, static_cast<uint16_t>(i + 1), kLastColumn);
      }
      break;
    case kSlideFromLeft:
      for (int i = 0; i < kLastColumn; i += 2) {
        WaitRetrace(s, delay);
        ScrollBoxRight(s, 0, 0, static_cast<int16_t>(i + 1), kLastRow, 2);
        // The picture enters by its right end: columns 318 and 319 at i = 0, columns 0 and 1 at i
        // = 318.
        CopyColumnToScreen(s, static_cast<uint16_t>(kLastColumn - 1 - i), 0);
        CopyColumnToScreen(s, static_cast<uint16_t>(kLastColumn - i), 1);
      }
      break;
    default:
      break;
  }
}
