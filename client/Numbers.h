// The number rule of the server protocol: an optional "-", then one or more
// decimal digits and nothing else, within the range of a 32-bit signed
// integer. Leading zeros are allowed; no "+", no blank.
//
// ParseInt32 throws NumberFormatException for any other text; DigitsValue,
// the rule's digits alone, throws nothing. Pure functions, safe from any
// thread.
#ifndef TANDREL_CLIENT_NUMBERS_H_
#define TANDREL_CLIENT_NUMBERS_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace tandrel {

// The value of `digits` when it is one or more decimal digits and nothing
// else, and at most `limit`; none otherwise. Any length of digits is safe.
std::optional<int64_t> DigitsValue(std::string_view digits, int64_t limit);

// The value of `text` by the number rule; throws NumberFormatException.
int32_t ParseInt32(std::string_view text);

}  // namespace tandrel

#endif  // TANDREL_CLIENT_NUMBERS_H_
