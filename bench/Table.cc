/*
 * Turns measured figures into table cells and prints one row at a time, padding each cell to its
 * column width counted in characters rather than bytes.
 */
#include "bench/Table.h"

#include <algorithm>
#include <cstdio>

#include "bench/Script.h"

namespace tandrel::bench {

std::string Format(const char* pattern, double value) {
  char text[64];
  // The result is cut to 63 bytes if longer.
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string Time(double seconds) {
  if (seconds >= 1) return Format("%.3g s", seconds);
  // For example, 0.0042 s is at least 1e-3, so it is scaled to 4.2 and shown as "4.2 ms".
  if (seconds >= 1e-3) return Format("%.3g ms", seconds * 1e3);
  return Format("%.3g us", seconds * 1e6);
}

std::string Spread(const Samples& samples) { return Format("±%.0f%%", samples.spread() * 100); }

std::string Timed(const Samples& samples, double scale) {
  return Time(samples.median() * scale) + " " + Spread(samples);
}

std::string MiB(double bytes) { return Format("%.1f MiB", bytes / kMiB); }

std::string Ratio(double value) { return Format("%.2f", value); }

// Single runs judge nothing: a smoke run only shows that the exchanges work.
std::string Verdict(const Settings& settings, bool met) {
  return settings.smoke ? "not judged" : met ? "met" : "MISSED";
}

void Row(const std::vector<std::string>& cells, const std::vector<int>& widths) {
  std::string text;
  for (size_t i = 0; i < cells.size(); ++i) {
    text += cells[i];
    // Column widths count characters, and "±" takes two bytes.
    int shown = 0;
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so "±3%" is four bytes but
    // three characters.
    for (unsigned char c : cells[i]) shown += (c & 0xC0) != 0x80;
    // Leaves at least one space even when a cell overflows its width.
    if (i + 1 < cells.size()) text += std::string(std::max(1, widths[i] - shown), ' ');
  }
  std::printf("%s\n", text.c_str());
}

}  // namespace tandrel::bench
