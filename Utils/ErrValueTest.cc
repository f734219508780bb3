/*
 * Checks the printed form, ordering, arithmetic and self-assignment of ErrValue, a central value
 * with separate plus and minus errors. The tests share no state, and text() goes through the
 * stream operator so that one comparison covers all three numbers.
 */
#include "Utils/ErrValue.hh"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::string text(const ErrValue& v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

TEST(ErrValue, TextForm) {
  EXPECT_EQ(text(ErrValue()), "0+0-0");
  EXPECT_EQ(text(ErrValue(0.78265, 0.00012, 0.00012)), "0.78265+0.00012-0.00012");
}

TEST(ErrValue, ComparisonUsesCentralValuesOnly) {
  ErrValue a(1.5, 0.1, 0.2);
  ErrValue b(1.5, 0.3, 0.0);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_TRUE(a <= b);
  EXPECT_TRUE(a >= b);
  ErrValue c(2.0, 0., 0.);
  EXPECT_TRUE(a < c);
  EXPECT_TRUE(c > a);
}

TEST(ErrValue, SumAddsEachSideInQuadrature) {
  ErrValue a(1, 3, 4);
  ErrValue b(2, 4, 3);
  // Plus side sqrt(3*3 + 4*4) = 5, minus side sqrt(4*4 + 3*3) = 5.
  ErrValue sum = a + b;
  EXPECT_DOUBLE_EQ(sum.mean(), 3);
  EXPECT_DOUBLE_EQ(sum.plusErr(), 5);
  EXPECT_DOUBLE_EQ(sum.minusErr(), 5);
  a += b;
  EXPECT_DOUBLE_EQ(a.mean(), 3);
  EXPECT_DOUBLE_EQ(a.plusErr(), 5);
  EXPECT_DOUBLE_EQ(a.minusErr(), 5);
}

TEST(ErrValue, ProductKeepsSidesApart) {
  ErrValue a(2, 0.2, 0.0);
  ErrValue b(4, 0.0, 0.4);
  ErrValue p = a * b;
  EXPECT_DOUBLE_EQ(p.mean(), 8);
  EXPECT_DOUBLE_EQ(p.plusErr(), 0.8);  // 8 * 0.2/2
  EXPECT_DOUBLE_EQ(p.minusErr(), 0.8); // 8 * 0.4/4
  ErrValue q = a / b;
  EXPECT_DOUBLE_EQ(q.mean(), 0.5);
  // 0.5 * 0.2/2: the divisor's minus error stays out of the plus side; adding it in quadrature
  // would give about 0.07.
  EXPECT_DOUBLE_EQ(q.plusErr(), 0.05);
}

TEST(ErrValue, SelfAssignmentKeepsValue) {
  ErrValue a(1, 2, 3);
  ErrValue& ref = a;
  a = ref;
  EXPECT_EQ(text(a), "1+2-3");
}

}  // namespace
