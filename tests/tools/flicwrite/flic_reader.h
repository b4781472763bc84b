#pragma once
// A strict FLIC reader for the writer's tests.  It decodes the way the modules' player does
// (packet counts obeyed, COLOR_256 components shifted down to the DAC's 6 bits) and also
// insists on what a careful writer guarantees: every chunk's data used up exactly, every
// BYTE_RUN line exactly 320 pixels, no packet reaching past its row, no SS2 packet of size
// 0.  Any breach is reported in `error`, with the frame and chunk where it happened.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace flictest {

struct ChunkInfo {
  uint16_t type = 0;
  uint32_t size = 0;            // the chunk's size field
  std::size_t data_offset = 0;  // file offset of its data
};

struct FrameInfo {
  std::size_t offset = 0;
  uint32_t size = 0;
  std::vector<ChunkInfo> chunks;
};

struct Picture {
  std::array<uint8_t, 64000> pixels{};
  std::array<uint8_t, 768> dac{};  // 6-bit, as the VGA would hold it
};

struct Flic {
  uint16_t magic = 0;
  uint16_t frames = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t depth = 0;
  uint32_t speed = 0;  // FLI: 16 bits at 16; FLC: 32 bits at 16
  uint32_t size_field = 0;
  uint32_t frame1_offset = 0;
  uint32_t frame2_offset = 0;
  std::vector<FrameInfo> frame_records;  // every frame in the file, the ring frame included
  std::vector<Picture> shown;            // screen and DAC after each frame record
  std::string error;                     // empty when the file passed every check
};

inline uint16_t Le16(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t Le32(std::span<const uint8_t> b, std::size_t at) {
  return Le16(b, at) | (static_cast<uint32_t>(Le16(b, at + 2)) << 16);
}

namespace detail {

struct Cursor {
  std::span<const uint8_t> data;
  std::size_t pos = 0;
  bool overrun = false;
  uint8_t U8() {
    if (pos >= data.size()) {
      overrun = true;
      return 0;
    }
    return data[pos++];
  }
  uint16_t U16() {
    uint16_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
  }
};

// Returns an error text or empty.
// Returns an error text or empty; *used is how many data bytes the chunk took.
inline std::string DecodeChunk(uint16_t type, std::span<const uint8_t> data, Picture& pic,
                               std::size_t* used) {
  Cursor c{data};
  auto& px = pic.pixels;
  switch (type) {
    case 4:
    case 11: {
      int packets = c.U16();
      int index = 0;
      for (int p = 0; p < packets; ++p) {
        index += c.U8();
        int count = c.U8();
        if (count == 0) count = 256;
        if (index + count > 256) return "palette packet past register 255";
        for (int i = 0; i < count * 3; ++i) {
          uint8_t v = c.U8();
          pic.dac[3 * index + i] = type == 4 ? static_cast<uint8_t>(v >> 2) : v;
          if (type == 11 && v > 63) return "COLOR_64 component above 63";
        }
        index += count;
      }
      break;
    }
    case 13:
      px.fill(0);
      break;
    case 16:
      if (data.size() != 64000) return "FLI_COPY data not 64000 bytes";
      for (std::size_t i = 0; i < 64000; ++i) px[i] = c.U8();
      break;
    case 15:
      for (int y = 0; y < 200; ++y) {
        int packets = c.U8();
        int x = 0;
        for (int p = 0; p < packets; ++p) {
          int size = static_cast<int8_t>(c.U8());
          if (size == 0) return "BYTE_RUN packet of size 0";
          int n = size > 0 ? size : -size;
          if (x + n > 320) return "BYTE_RUN packet past the row at y=" + std::to_string(y);
          if (size > 0) {
            uint8_t v = c.U8();
            for (int i = 0; i < n; ++i) px[y * 320 + x++] = v;
          } else {
            for (int i = 0; i < n; ++i) px[y * 320 + x++] = c.U8();
          }
        }
        if (x != 320) return "BYTE_RUN line of " + std::to_string(x) + " pixels at y=" + std::to_string(y);
      }
      break;
    case 12: {
      int y = c.U16();
      int lines = c.U16();
      if (y + lines > 200) return "DELTA_FLI lines past the picture";
      for (int l = 0; l < lines; ++l, ++y) {
        int packets = c.U8();
        int x = 0;
        for (int p = 0; p < packets; ++p) {
          x += c.U8();
          int size = static_cast<int8_t>(c.U8());
          int n = size >= 0 ? size : -size;
          if (x + n > 320) return "DELTA_FLI packet past the row at y=" + std::to_string(y);
          if (size > 0) {
            for (int i = 0; i < n; ++i) px[y * 320 + x++] = c.U8();
          } else if (size < 0) {
            uint8_t v = c.U8();
            for (int i = 0; i < n; ++i) px[y * 320 + x++] = v;
          }
        }
      }
      break;
    }
    case 7: {
      int lines = c.U16();
      int y = 0;
      while (lines > 0) {
        if (c.overrun) return "DELTA_FLC ran out of data";
        uint16_t word = c.U16();
        if ((word & 0xC000) == 0xC000) {
          y += 0x10000 - word;
          continue;
        }
        if ((word & 0xC000) != 0) return "DELTA_FLC last-pixel word not expected from this writer";
        if (y >= 200) return "DELTA_FLC line past the picture";
        int x = 0;
        for (int p = 0; p < word; ++p) {
          x += c.U8();
          int size = static_cast<int8_t>(c.U8());
          if (size == 0) return "DELTA_FLC packet of size 0";
          int n = size > 0 ? size : -size;
          if (x + 2 * n > 320) return "DELTA_FLC packet past the row at y=" + std::to_string(y);
          if (size > 0) {
            for (int i = 0; i < 2 * n; ++i) px[y * 320 + x++] = c.U8();
          } else {
            uint8_t a = c.U8(), b = c.U8();
            for (int i = 0; i < n; ++i) {
              px[y * 320 + x++] = a;
              px[y * 320 + x++] = b;
            }
          }
        }
        ++y;
        --lines;
      }
      break;
    }
    default:
      return "unexpected chunk type " + std::to_string(type);
  }
  if (c.overrun) return "chunk data ran out";
  *used = c.pos;
  return {};
}

}  // namespace detail

inline Flic ReadFlic(std::span<const uint8_t> file) {
  Flic f;
  if (file.size() < 128) {
    f.error = "shorter than the header";
    return f;
  }
  f.size_field = Le32(file, 0);
  f.magic = Le16(file, 4);
  f.frames = Le16(file, 6);
  f.width = Le16(file, 8);
  f.height = Le16(file, 10);
  f.depth = Le16(file, 12);
  bool flc = f.magic == 0xAF12;
  f.speed = flc ? Le32(file, 16) : Le16(file, 16);
  f.frame1_offset = Le32(file, 80);
  f.frame2_offset = Le32(file, 84);
  Picture pic;
  std::size_t pos = 128;
  int index = 0;
  while (pos < file.size()) {
    ++index;
    std::string where = "frame record " + std::to_string(index);
    if (pos + 16 > file.size()) {
      f.error = where + ": header cut off";
      return f;
    }
    FrameInfo info;
    info.offset = pos;
    info.size = Le32(file, pos);
    if (Le16(file, pos + 4) != 0xF1FA) {
      f.error = where + ": no F1FA magic";
      return f;
    }
    int chunks = Le16(file, pos + 6);
    if (info.size < 16 || pos + info.size > file.size()) {
      f.error = where + ": size field out of the file";
      return f;
    }
    std::size_t cpos = pos + 16;
    for (int k = 0; k < chunks; ++k) {
      std::string cwhere = where + " chunk " + std::to_string(k + 1);
      if (cpos + 6 > pos + info.size) {
        f.error = cwhere + ": header past the frame";
        return f;
      }
      ChunkInfo ci;
      ci.size = Le32(file, cpos);
      ci.type = Le16(file, cpos + 4);
      ci.data_offset = cpos + 6;
      if (ci.size < 6 || cpos + ci.size > pos + info.size) {
        f.error = cwhere + ": size past the frame";
        return f;
      }
      if (ci.size % 2 != 0) {
        f.error = cwhere + ": odd size";
        return f;
      }
      std::size_t data_size = ci.size - 6;
      std::size_t used = 0;
      std::string err = detail::DecodeChunk(ci.type, file.subspan(ci.data_offset, data_size), pic, &used);
      // One zero pad byte may follow data of odd length; nothing else may be left over.
      std::size_t unused = data_size - used;
      if (err.empty() && unused != 0 && !(unused == 1 && used % 2 == 1 && file[ci.data_offset + used] == 0)) {
        err = "chunk data has " + std::to_string(unused) + " unused bytes";
      }
      if (!err.empty()) {
        f.error = cwhere + " (type " + std::to_string(ci.type) + "): " + err;
        return f;
      }
      info.chunks.push_back(ci);
      cpos += ci.size;
    }
    if (cpos != pos + info.size) {
      f.error = where + ": size field does not match its chunks";
      return f;
    }
    f.frame_records.push_back(info);
    f.shown.push_back(pic);
    pos += info.size;
  }
  return f;
}

}  // namespace flictest
