/*
 * Tests ParseInt32: text is accepted only as an optional minus and one or more decimal digits
 * within int32, and any other text is a NumberFormat failure that names the text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "client/Numbers.h"
#include "tests/client/Outcome.h"

namespace tandrel {
namespace {

struct NumberCase {
  const char* text;
  bool valid;
  int32_t value;
};

// "-0" is 0; one past either int32 limit fails, and so do a plus sign, blanks on either side, a
// lone or doubled minus, and hex.
TEST(Numbers, NumberRule) {
  const NumberCase cases[] = {
      {"5", true, 5},
      {"007", true, 7},
      {"0", true, 0},
      {"-0", true, 0},
      {"-3", true, -3},
      {"-2147483648", true, INT32_MIN},
      {"2147483647", true, INT32_MAX},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"+3", false, 0},
      {" 3", false, 0},
      {"3 ", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"--1", false, 0},
      {"3-", false, 0},
      {"0x1A", false, 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Attempt([&] { return std::to_string(ParseInt32(c.text)); }),
              c.valid ? Returned(std::to_string(c.value)) : NumberFormat(c.text));
  }
}

}  // namespace
}  // namespace tandrel
