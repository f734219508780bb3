/*
 * Checks the integer pow() against a table of signs, zeros and negative powers, and its abort for
 * a negative power of 2.
 */
#include "Utils/MathUtils.hh"

#include <gtest/gtest.h>

namespace {

TEST(MathUtils, IntegerPower) {
  struct Case { int x, p, expected; };
  const Case cases[] = {{-1, 3, -1}, {-1, -2, 1}, {-1, -3, -1}, {1, -5, 1}, {0, 0, 1},
                        {0, 3, 0},   {2, 10, 1024}, {-3, 3, -27}, {7, 1, 7}, {-1, 0, 1}};
  for (const Case& c : cases) EXPECT_EQ(pow(c.x, c.p), c.expected) << c.x << "^" << c.p;
}

TEST(MathUtilsDeathTest, NegativePowerOfOtherBaseEndsTheProcess) {
  // The bars are escaped because the expected text is a regular expression.
  EXPECT_DEATH(pow(2, -1), "x == 1 \\|\\| x == -1");
}

}  // namespace
