#include "client/Numbers.h"

#include "client/Failures.h"

namespace tandrel {

int32_t ParseInt32(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  // 64 bits and a stop just past 2^31 keep arbitrarily long digit runs from
  // overflowing while still admitting -2147483648.
  constexpr int64_t kMagnitudeLimit = int64_t{1} << 31;
  int64_t magnitude = 0;
  bool valid = !digits.empty();
  for (char c : digits) {
    if (c < '0' || c > '9' || (magnitude = magnitude * 10 + (c - '0')) > kMagnitudeLimit) {
      valid = false;
      break;
    }
  }
  if (!valid || (!negative && magnitude == kMagnitudeLimit)) {
    throw NumberFormatException(JoinMessage({"For input string: \"", text, "\""}));
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace tandrel
