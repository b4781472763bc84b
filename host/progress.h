// One line on a terminal that tells how far a long headless run has come.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

class ProgressLine {
 public:
  // `out` must be a terminal for anything to show; `at_once`: show from the start
  // (a run that records), else only once the run has taken a few host seconds.
  ProgressLine(std::string program, std::FILE* out, bool at_once);
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool enabled() const { return enabled_; }
  // Redraws the line at most a few times a second.
  void Update(double virtual_seconds, std::optional<double> timeout_seconds,
              std::optional<uint64_t> bytes_written);
  // Takes the line away, so that other output starts at the left edge.
  void Clear();

  // The text of the line, without the carriage return.
  static std::string Text(const std::string& program, double virtual_seconds,
                          std::optional<double> timeout_seconds, std::optional<uint64_t> bytes_written);

 private:
  std::string program_;
  std::FILE* out_;
  bool enabled_, at_once_;
  double started_ = 0, next_ = 0;
  size_t shown_ = 0;   // characters on the line now
};
