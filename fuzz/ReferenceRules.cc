/*
 * Plain restatements of the protocol's reading rules, used as references: a bounded decimal int32
 * reader, a line splitter that treats LF, CR and CR LF alike, an ASCII case-blind prefix test, and
 * an abort that reports a broken property.
 */
#include "fuzz/ReferenceRules.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace tandrel::fuzz {

std::optional<int32_t> ReferenceInt32(std::string_view text) {
  std::string_view digits = text;
  const bool negative = digits.starts_with('-');
  if (negative) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Compared as decimal strings, so that no digit run is too long to judge.
  const size_t significant = digits.find_first_not_of('0');
  digits =
      significant == std::string_view::npos ? std::string_view("0") : digits.substr(significant);
  const std::string_view limit = negative ? "2147483648" : "2147483647";
  // At equal length, string order is numeric order: "2147483648" exceeds the positive limit but
  // equals the negative one.
  if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) {
    return std::nullopt;
  }
  // int64_t holds 2147483648, so negating it gives INT32_MIN without overflow; the digits were
  // checked, so from_chars cannot fail here.
  int64_t magnitude = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

std::vector<std::string> ReferenceLines(std::string_view stream) {
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < stream.size(); ++i) {
    const char c = stream[i];
    if (c != '\r' && c != '\n') {
      current += c;
      continue;
    }
    lines.push_back(current);
    current.clear();
    // The LF after a CR is skipped, so CR LF ends one line: "a\r\nb" gives "a" and "b", while
    // "a\r\r" gives "a" and "".
    if (c == '\r' && i + 1 < stream.size() && stream[i + 1] == '\n') ++i;
  }
  // A trailing empty piece adds nothing, so "a\n" gives one line, not two.
  if (!current.empty()) lines.push_back(current);
  return lines;
}

bool StartsWithAnyCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only 'A' to 'Z' are folded; every other byte must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

void Violation(const std::string& what) {
  std::fprintf(stderr, "property violated: %s\n", what.c_str());
  // Aborting rather than exiting makes libFuzzer treat the input as a crash.
  std::abort();
}

}  // namespace tandrel::fuzz
