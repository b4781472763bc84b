/*
 * Keeps one status line on a terminal up to date during a run. Update may be called as often as
 * the caller likes: it returns early until next_ is due, then builds the line with Text and prints
 * it over the old one. shown_ remembers the printed length, which Update needs to blank out
 * leftovers and Clear needs to wipe the line.
 */
#include "host/progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr double kQuietSeconds = 3;     // a run shorter than this says nothing
constexpr double kRedrawSeconds = 0.25;

// A steady clock, so that setting the system time neither stalls nor hurries the redraws; only
// differences between its values mean anything.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string Size(uint64_t bytes) {
  char buf[32];
  if (bytes < 1024 * 1024) std::snprintf(buf, sizeof buf, "%.0f KB", double(bytes) / 1024);
  else if (bytes < 1024ull * 1024 * 1024) std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / (1024 * 1024));
  else std::snprintf(buf, sizeof buf, "%.2f GB", double(bytes) / (1024.0 * 1024 * 1024));
  return buf;
}

}  // namespace

ProgressLine::ProgressLine(std::string program, std::FILE* out, bool at_once)
    : program_(std::move(program)), out_(out), at_once_(at_once) {
  // The null test must come first, as fileno needs a real stream. Output sent to a file or pipe
  // gets no status line.
  enabled_ = out_ != nullptr && isatty(fileno(out_)) != 0;
  started_ = Now();
  next_ = at_once_ ? started_ : started_ + kQuietSeconds;
}

std::string ProgressLine::Text(const std::string& program, double virtual_seconds,
                               std::optional<double> timeout_seconds, std::optional<uint64_t> bytes_written) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s: %.1f s of virtual time", program.c_str(), virtual_seconds);
  std::string text = buf;
  if (timeout_seconds && *timeout_seconds > 0) {
    // Held at 100: 12 s of a 10 s timeout would otherwise read 120%.
    const double share = std::min(100.0, 100.0 * virtual_seconds / *timeout_seconds);
    std::snprintf(buf, sizeof buf, ", %.0f%% of --timeout %g s", share, *timeout_seconds);
    text += buf;
  }
  if (bytes_written) text += ", " + Size(*bytes_written) + " written";
  return text;
}

void ProgressLine::Update(double virtual_seconds, std::optional<double> timeout_seconds,
                          std::optional<uint64_t> bytes_written) {
  if (!enabled_) return;
  const double now = Now();
  if (now < next_) return;
  // Counted from now, so a late call is not followed by a burst of redraws.
  next_ = now + kRedrawSeconds;
  const std::string text = Text(program_, virtual_seconds, timeout_seconds, bytes_written);
  // Blanks over what a longer line left, rather than terminal escapes.
  const size_t pad = shown_ > text.size() ? shown_ - text.size() : 0;
  std::fprintf(out_, "\r%s%*s", text.c_str(), int(pad), "");
  // The blanks left the cursor beyond the text; printing it again puts the cursor right after its
  // last character.
  if (pad > 0) std::fprintf(out_, "\r%s", text.c_str());
  std::fflush(out_);
  shown_ = text.size();
}

void ProgressLine::Clear() {
  if (!enabled_ || shown_ == 0) return;
  std::fprintf(out_, "\r%*s\r", int(shown_), "");
  std::fflush(out_);
  shown_ = 0;
}
