/*
 * Writes a picture of colour numbers and its 256-colour table to disk as a palette PNG through
 * libpng. WriteIndexedPng checks the arguments, opens the file and hands it to WritePng, which
 * makes the libpng calls. A libpng error jumps back into WritePng through the PngErrorState that
 * the caller owns, so the message outlives the jump. The caller then closes the file and builds
 * the error text.
 */
#include "host/png_out.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxSide = 65535;

struct PngErrorState {
  jmp_buf jump;
  char message[200];
};

// Must not return to libpng, so it saves the message first and then jumps to the setjmp in
// WritePng.
[[noreturn]] void OnPngError(png_structp png, png_const_charp msg) {
  auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", msg ? msg : "libpng error");
  longjmp(state->jump, 1);
}

// Without a handler of our own, libpng would print its warnings to stderr.
void OnPngWarning(png_structp, png_const_charp) {}

// Kept free of C++ objects with destructors: libpng leaves it by longjmp.
bool WritePng(FILE* file, int w, int h, const uint8_t* pixels, const uint8_t* rgb8,
              PngErrorState& state) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(state.message, sizeof state.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(state.message, sizeof state.message, "out of memory");
    return false;
  }
  // Reached a second time, with 1, when a later libpng call fails; png and info both exist by
  // then, so one call frees both.
  if (setjmp(state.jump)) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int i = 0; i < 256; ++i) {
    palette[i].red = rgb8[i * 3];
    palette[i].green = rgb8[i * 3 + 1];
    palette[i].blue = rgb8[i * 3 + 2];
  }
  png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  // Rows are w bytes with no padding. The product is taken in size_t because 65535 x 65535 does
  // not fit a 32-bit int.
  for (int y = 0; y < h; ++y) png_write_row(png, pixels + size_t(y) * size_t(w));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, int w, int h, const uint8_t* pixels,
                     const uint8_t rgb8[768], std::string& error) {
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || pixels == nullptr || rgb8 == nullptr) {
    error = "cannot write '" + path + "': bad picture " + std::to_string(w) + "x" + std::to_string(h);
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot create '" + path + "': " + std::strerror(errno);
    return false;
  }
  PngErrorState state{};
  bool ok = WritePng(file, w, h, pixels, rgb8, state);
  if (ok && std::ferror(file)) {
    ok = false;
    std::snprintf(state.message, sizeof state.message, "%s", std::strerror(errno));
  }
  // Closing flushes what stdio still buffers, so a full disk may show only here. The file is
  // closed after a failure too, but the first message is kept.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    std::snprintf(state.message, sizeof state.message, "%s", std::strerror(errno));
  }
  if (!ok) {
    // Only a half-written picture goes; never a device or pipe named as the output.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
    error = "cannot write '" + path + "': " + state.message;
  }
  return ok;
}
