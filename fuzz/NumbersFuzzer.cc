// Holds tandrel::ParseInt32 against the plain reference of the number rule:
// both must accept the same texts with the same value, and the library must
// refuse every other text with NumberFormatException and nothing else.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/Failures.h"
#include "client/Numbers.h"
#include "fuzz/ReferenceRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<int32_t> expected = tandrel::fuzz::ReferenceInt32(text);
  try {
    const int32_t value = tandrel::ParseInt32(text);
    if (!expected) {
      tandrel::fuzz::Violation("accepted as " + std::to_string(value) + " but breaks the rule");
    }
    if (value != *expected) {
      tandrel::fuzz::Violation("read as " + std::to_string(value) + " instead of " +
                               std::to_string(*expected));
    }
  } catch (const tandrel::NumberFormatException&) {
    if (expected) tandrel::fuzz::Violation("refused although it is " + std::to_string(*expected));
  }
  return 0;
}
