// The progress an import shows while it copies a table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

namespace orv::imp {

// What progress an import shows: on a terminal a bar redrawn in place for long tables, else one
// plain line per table.
class Progress {
 public:
  Progress(std::ostream* out, bool bar) : out_(out), bar_(bar) {}

  void Begin(const std::string& table, int64_t total) {
    table_ = table;
    total_ = total;
    shown_ = -1;
  }
  void Step(int64_t done) {
    if (!out_ || !bar_ || total_ < kLongTable) return;
    const int64_t pct = std::min<int64_t>(100, done * 100 / total_);
    if (pct == shown_) return;
    shown_ = pct;
    const int filled = int(pct * kWidth / 100);
    *out_ << "\r  " << table_ << " [" << std::string(size_t(filled), '#')
          << std::string(size_t(kWidth - filled), '.') << "] " << pct << "% " << done << "/"
          << total_ << std::flush;
  }
  void End(int64_t written) {
    if (!out_) return;
    if (bar_ && total_ >= kLongTable) *out_ << "\r\033[K";
    *out_ << "  " << table_ << ": " << written << " rows\n" << std::flush;
  }

 private:
  static constexpr int64_t kLongTable = 2000;
  static constexpr int kWidth = 30;
  std::ostream* out_;
  bool bar_;
  std::string table_;
  int64_t total_ = 0, shown_ = -1;
};

}  // namespace orv::imp
