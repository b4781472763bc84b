// A bounds-checked cursor over a byte span, for the decoders.
//
// Reads past the end give 0 (or copy fewer bytes) and set `ran_out()`, so a
// truncated or lying file shows up as a flag to test, never as a read outside
// the span. Freestanding: no allocation, no exceptions, 32-bit arithmetic only.
#pragma once

#include <cstdint>
#include <cstring>

class ByteReader {
 public:
  constexpr ByteReader() = default;
  constexpr ByteReader(const uint8_t* data, uint32_t size) : data_(data), size_(data ? size : 0) {}

  constexpr uint32_t size() const { return size_; }
  constexpr uint32_t tell() const { return pos_; }
  constexpr uint32_t remaining() const { return size_ - pos_; }
  constexpr bool ran_out() const { return ran_out_; }
  constexpr const uint8_t* data() const { return data_; }

  constexpr uint8_t u8() {
    if (pos_ >= size_) {
      ran_out_ = true;
      return 0;
    }
    return data_[pos_++];
  }
  constexpr uint16_t le16() {
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
  constexpr uint32_t le32() {
    const uint32_t lo = le16();
    return lo | (static_cast<uint32_t>(le16()) << 16);
  }
  constexpr int16_t le16s() { return static_cast<int16_t>(le16()); }

  // Moves on by n bytes, stopping at the end.
  constexpr void skip(uint32_t n) {
    if (n > remaining()) {
      ran_out_ = true;
      n = remaining();
    }
    pos_ += n;
  }
  // Moves to an absolute position; a position past the end stops at the end.
  constexpr bool seek(uint32_t position) {
    if (position > size_) {
      ran_out_ = true;
      pos_ = size_;
      return false;
    }
    pos_ = position;
    return true;
  }
  // Copies up to n bytes to out and returns how many there were.
  uint32_t copy(uint8_t* out, uint32_t n) {
    if (n > remaining()) {
      ran_out_ = true;
      n = remaining();
    }
    if (n != 0) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  // The byte at an absolute position, without moving; 0 and ran_out past the end.
  constexpr uint8_t at(uint32_t position) {
    if (position >= size_) {
      ran_out_ = true;
      return 0;
    }
    return data_[position];
  }
  // A reader over the next n bytes (fewer at the end); this reader moves past them.
  constexpr ByteReader sub(uint32_t n) {
    if (n > remaining()) {
      ran_out_ = true;
      n = remaining();
    }
    ByteReader r(data_ + pos_, n);
    pos_ += n;
    return r;
  }

 private:
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t pos_ = 0;
  bool ran_out_ = false;
};
