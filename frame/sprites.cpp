// The sprite engine. Three row loops (save, draw, restore) over the visible
// part of a cell serve every operation.
#include "frame/sprites.h"

#include <cstring>

#include "frame/saver.h"

namespace {

constexpr int16_t kLastColumn = kScreenWidth - 1;   // 319
constexpr int16_t kLastRow = kScreenHeight - 1;     // 199
constexpr int16_t kFullLeft = kScreenWidth - kSpriteWidth;    // 272: the last x with the whole cell on screen
constexpr int16_t kFullTop = kScreenHeight - kSpriteHeight;   // 136

// The part of a cell at (x, y) that lies on the screen.
struct Clip {
  int rows_below;      // cell rows below screen row 199
  int visible_width;   // cell columns left of screen column 320
};

bool OnScreen(int16_t x, int16_t y) { return x <= kLastColumn && y <= kLastRow; }

Clip ClipAt(int16_t x, int16_t y) {
  const int below = y > kFullTop ? y - kFullTop : 0;
  const int right = x > kFullLeft ? x - kFullLeft : 0;
  return {below, kSpriteWidth - right};
}

// Cell row r, columns c0..c1-1, lie at back-buffer offsets base+c0 .. base+c1-1.
// The cell is not clipped at the left or top: a negative x runs into the end of
// the row above. Columns that would fall before the start of the buffer (a
// position above or left of the top-left corner) are left out, so a bad
// position never reaches memory outside the buffer.
struct Span {
  int base, c0, c1;
};

Span RowSpan(int16_t x, int16_t y, int r, int width) {
  const int base = (y + r) * kScreenWidth + x;
  return {base, base < 0 ? -base : 0, width};
}

// Memory bytes charged for a loop over `rows` rows of `width` columns.
uint32_t LoopBytes(int rows, int width) { return rows > 0 ? static_cast<uint32_t>(rows * width) : 0; }

void SaveBackground(Saver& s, Sprite& sp) {
  const Clip clip = ClipAt(sp.x, sp.y);
  const int rows = kSpriteHeight - clip.rows_below;
  for (int r = 0; r < rows; ++r) {
    const Span span = RowSpan(sp.x, sp.y, r, clip.visible_width);
    if (span.c0 >= span.c1) continue;
    std::memcpy(sp.background + r * kSpriteWidth + span.c0, s.gfx.back + span.base + span.c0,
                static_cast<size_t>(span.c1 - span.c0));
  }
  ChargeWork(*s.pc, Work::MemoryBytes, LoopBytes(rows, clip.visible_width));
}

void RestoreBackground(Saver& s, Sprite& sp) {
  const Clip clip = ClipAt(sp.x, sp.y);
  const int rows = kSpriteHeight - clip.rows_below;
  for (int r = 0; r < rows; ++r) {
    const Span span = RowSpan(sp.x, sp.y, r, clip.visible_width);
    if (span.c0 >= span.c1) continue;
    std::memcpy(s.gfx.back + span.base + span.c0, sp.background + r * kSpriteWidth + span.c0,
                static_cast<size_t>(span.c1 - span.c0));
  }
  ChargeWork(*s.pc, Work::MemoryBytes, LoopBytes(rows, clip.visible_width));
}

// Rows of the cell that Draw touches (and ShowSprite copies): those above both
// the trailing blank rows and the screen's bottom edge.
int DrawnRows(const Sprite& sp, const Clip& clip) {
  const int cut = sp.trailing_blank_rows > clip.rows_below ? sp.trailing_blank_rows : clip.rows_below;
  return kSpriteHeight - cut;
}

// Colour 0 is transparent. Eight pixels at a time: a mask of the non-zero
// bytes picks the sprite's pixels, the rest keep the background.
void DrawRow(uint8_t* dst, const uint8_t* src, int n) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
  int c = 0;
  for (; c + 8 <= n; c += 8) {
    uint64_t ink;
    std::memcpy(&ink, src + c, 8);
    if (ink == 0) continue;
    // Bit 7 of each byte: set where the byte is not zero (no carry crosses bytes).
    const uint64_t set = (((ink & kLow7) + kLow7) | ink) & kHigh;
    const uint64_t mask = (set >> 7) * 0xFF;
    uint64_t under;
    std::memcpy(&under, dst + c, 8);
    const uint64_t merged = (ink & mask) | (under & ~mask);
    std::memcpy(dst + c, &merged, 8);
  }
  for (; c < n; ++c)
    if (src[c] != 0) dst[c] = src[c];
}

void Draw(Saver& s, Sprite& sp) {
  const Clip clip = ClipAt(sp.x, sp.y);
  const int rows = DrawnRows(sp, clip);
  for (int r = 0; r < rows; ++r) {
    const Span span = RowSpan(sp.x, sp.y, r, clip.visible_width);
    if (span.c0 >= span.c1) continue;
    DrawRow(s.gfx.back + span.base + span.c0, sp.image + r * kSpriteWidth + span.c0, span.c1 - span.c0);
  }
  ChargeWork(*s.pc, Work::MemoryBytes, LoopBytes(rows, clip.visible_width));
}

void Enqueue(Saver& s, Sprite& sp) {
  SpriteEngine& e = s.sprites;
  if (e.queue_count < kEraseQueueSize) e.queue[e.queue_count++] = &sp;
}

void Widen(SpriteEngine& e, int16_t x, int16_t y) {
  if (x < e.min_x) e.min_x = x;
  if (x > e.max_x) e.max_x = x;
  if (y < e.min_y) e.min_y = y;
  if (y > e.max_y) e.max_y = y;
}

}  // namespace

void LoadSpriteFrame(Saver& s, Sprite& sprite, const uint8_t* frame) {
  std::memcpy(sprite.image, frame, kSpriteBytes);
  uint16_t blank = 0;
  for (int r = kSpriteHeight - 1; r >= 0; --r) {
    const uint8_t* row = sprite.image + r * kSpriteWidth;
    bool empty = true;
    for (int c = 0; c < kSpriteWidth && empty; ++c) empty = row[c] == 0;
    if (!empty) break;
    ++blank;
  }
  sprite.trailing_blank_rows = blank;
  ChargeWork(*s.pc, Work::MemoryBytes, kSpriteBytes);
}

void ShowSprite(Saver& s, Sprite& sprite, int16_t x, int16_t y) {
  sprite.x = x;
  sprite.y = y;
  if (OnScreen(x, y)) {
    SaveBackground(s, sprite);
    Draw(s, sprite);
    // The rows just drawn over go to the screen; the trailing blank rows do not.
    const Clip clip = ClipAt(x, y);
    const int rows = DrawnRows(sprite, clip);
    for (int r = 0; r < rows; ++r) {
      const Span span = RowSpan(x, y, r, clip.visible_width);
      if (span.c0 >= span.c1) continue;
      std::memcpy(s.gfx.screen + span.base + span.c0, s.gfx.back + span.base + span.c0,
                  static_cast<size_t>(span.c1 - span.c0));
    }
    ChargeWork(*s.pc, Work::VideoBytes, LoopBytes(rows, clip.visible_width));
  }
  Enqueue(s, sprite);
}

void MoveSprite(Saver& s, Sprite& sprite, int16_t dx, int16_t dy) {
  SpriteEngine& e = s.sprites;
  Widen(e, sprite.x, sprite.y);
  // 16-bit positions, as the registers hold them.
  sprite.x = static_cast<int16_t>(sprite.x + dx);
  sprite.y = static_cast<int16_t>(sprite.y + dy);
  Widen(e, sprite.x, sprite.y);
  if (OnScreen(sprite.x, sprite.y)) {
    SaveBackground(s, sprite);
    Draw(s, sprite);
  }
  Enqueue(s, sprite);
}

void EraseSprite(Saver& s, Sprite& sprite) {
  if (OnScreen(sprite.x, sprite.y)) RestoreBackground(s, sprite);
}

void EraseQueued(Saver& s) {
  SpriteEngine& e = s.sprites;
  for (int i = e.queue_count - 1; i >= 0; --i) EraseSprite(s, *e.queue[i]);
  e.queue_count = 0;
}

void FlushDirty(Saver& s) {
  SpriteEngine& e = s.sprites;
  // Nothing moved since the last flush: the reset values would make a box of
  // (48, 64) to (319, 199) in reverse order; copying nothing is what is meant.
  const bool moved = e.min_x <= e.max_x && e.min_y <= e.max_y;
  if (moved) {
    // In int, so that a corner near 32767 cannot wrap round past the screen.
    int x1 = e.min_x < 0 ? 0 : e.min_x;
    int y1 = e.min_y < 0 ? 0 : e.min_y;
    int x2 = e.max_x + kSpriteWidth;    // one column right of the cells
    int y2 = e.max_y + kSpriteHeight;   // one row below them
    if (x2 > kLastColumn) x2 = kLastColumn;
    if (y2 > kLastRow) y2 = kLastRow;
    CopyBoxToScreen(s, static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                    static_cast<int16_t>(y2));
  }
  e.min_x = kLastColumn;
  e.min_y = kLastRow;
  e.max_x = 0;
  e.max_y = 0;
}
