#include "client/Numbers.h"

#include "client/Failures.h"

namespace tandrel {

std::optional<int64_t> DigitsValue(std::string_view digits, int64_t limit) {
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    // The stop at `limit` keeps arbitrarily long digit runs from overflowing.
    if (c < '0' || c > '9' || (value = value * 10 + (c - '0')) > limit) return std::nullopt;
  }
  return value;
}

int32_t ParseInt32(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  // -2147483648 is in range, though its magnitude is not.
  const std::optional<int64_t> magnitude =
      DigitsValue(negative ? text.substr(1) : text, negative ? int64_t{1} << 31 : INT32_MAX);
  if (!magnitude) throw NumberFormatException(JoinMessage({"For input string: \"", text, "\""}));
  return static_cast<int32_t>(negative ? -*magnitude : *magnitude);
}

}  // namespace tandrel
