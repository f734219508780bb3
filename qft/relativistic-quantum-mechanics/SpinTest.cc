/*
 * Checks how spins are built, copied, stepped, compared and printed, and that bad input ends the
 * process. Value tests look at numerator, denominator or printed text where the stored form
 * matters, because 2/2 and 1/1 are equal as doubles. Death tests run the bad input in a child
 * process, which must redirect its output before touching a Spin so that the message can be
 * matched.
 */
#include "qft/relativistic-quantum-mechanics/Spin.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string text(const Spin& s) {
  std::ostringstream os;
  os << s;
  return os.str();
}

// The guards write to standard output; death tests match standard error.
void stdoutToStderr() {
  // Flushed first, so text already buffered still goes to the old target. Call this only inside a
  // death test's statement; elsewhere it would redirect the test program itself.
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

// A double, the fraction it must be stored as and its printed form.
struct FromDoubleCase {
  double value;
  int numer;
  int denom;
  const char* printed;
};

TEST(SpinTest, BuildsLowestTermsFromDoubles) {
  const std::vector<FromDoubleCase> cases = {
      {0., 0, 1, "0"},        {-0.5, -1, 2, "-1/2"}, {2.0, 2, 1, "2"},
      {-1.5, -3, 2, "-3/2"},  {1.000001, 1, 1, "1"}, {0.5000001, 1, 2, "1/2"},
      {-1.000001, -1, 1, "-1"}, {4.5, 9, 2, "9/2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Spin s(c.value);
    EXPECT_EQ(s.Numerator(), c.numer);
    EXPECT_EQ(s.Denominator(), c.denom);
    EXPECT_EQ(text(s), c.printed);
    // Starts from 7/1, so a field the assignment failed to set would show.
    Spin assigned(7, 1);
    assigned = c.value;
    EXPECT_EQ(assigned.Numerator(), c.numer);
    EXPECT_EQ(assigned.Denominator(), c.denom);
  }
}

TEST(SpinTest, DefaultIsZero) {
  Spin s;
  EXPECT_EQ(text(s), "0");
  EXPECT_EQ(double(s), 0.0);
  EXPECT_EQ(s.Denominator(), 1);
}

TEST(SpinTest, KeepsUnreducedFractionsButComparesByValue) {
  Spin two_halves(2, 2);
  EXPECT_EQ(two_halves.Numerator(), 2);
  EXPECT_EQ(two_halves.Denominator(), 2);
  EXPECT_EQ(text(two_halves), "2/2");
  EXPECT_EQ(double(two_halves), 1.0);
  // Both sides convert to double, 1.0 here, so the differing fields play no part.
  EXPECT_TRUE(two_halves == Spin(1, 1));
  EXPECT_TRUE(Spin(1, 2) < Spin(1, 1));
  EXPECT_TRUE(Spin(-3, 2) <= -1.5);
  EXPECT_TRUE(Spin(3, 2) >= 1);

  std::map<Spin, int> table;
  table[Spin(1, 1)] = 5;
  // The map orders keys by value, so 2/2 finds the entry stored under 1/1.
  ASSERT_NE(table.find(Spin(2, 2)), table.end());
  EXPECT_EQ(table.find(Spin(2, 2))->second, 5);
  // Overwrites that entry instead of adding a second one.
  table[Spin(2, 2)] = 6;
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(table[Spin(1, 1)], 6);
}

TEST(SpinTest, CopiesBothFields) {
  // An unreduced value, because a copy made through the double would come out as 1/1.
  Spin a(2, 2);
  Spin b(a);
  EXPECT_EQ(b.Numerator(), 2);
  EXPECT_EQ(b.Denominator(), 2);
  Spin c;
  Spin& r = (c = a);
  EXPECT_EQ(&r, &c);
  EXPECT_EQ(c.Denominator(), 2);
}

TEST(SpinTest, IncrementStepsByOne) {
  std::vector<std::string> visited;
  // Halves are exact in a double, so the loop meets its end value 1.5 exactly and includes it.
  for (Spin m = -1.5; m <= 1.5; ++m) visited.push_back(text(m));
  EXPECT_EQ(visited, (std::vector<std::string>{"-3/2", "-1/2", "1/2", "3/2"}));

  visited.clear();
  for (Spin m = -1; m <= 1; m++) visited.push_back(text(m));
  EXPECT_EQ(visited, (std::vector<std::string>{"-1", "0", "1"}));

  // The postfix form hands back the object itself, already stepped.
  Spin s(1, 2);
  Spin& r = s++;
  EXPECT_EQ(&r, &s);
  EXPECT_EQ(double(r), 1.5);

  // Stepping keeps the denominator: 2/2 becomes 4/2, not 2/1.
  Spin u(2, 2);
  ++u;
  EXPECT_EQ(u.Numerator(), 4);
  EXPECT_EQ(double(u), 2.0);
}

TEST(SpinTest, DecrementAndCompoundArithmetic) {
  Spin s(1, 2);
  --s;
  EXPECT_EQ(double(s), -0.5);
  s--;
  EXPECT_EQ(double(s), -1.5);
  // -3/2 + 5/2 is 1, printed as "1" because compound arithmetic reduces the result.
  s += Spin(5, 2);
  EXPECT_EQ(text(s), "1");
  s -= Spin(1, 2);
  EXPECT_EQ(text(s), "1/2");
  EXPECT_EQ(s.Value(), 0.5);
  // SetSpin, in contrast, keeps the fraction as given.
  s.SetSpin(-4, 2);
  EXPECT_EQ(text(s), "-4/2");
}

TEST(SpinDeathTest, BadDenominatorEndsTheProcess) {
  EXPECT_EXIT(
      {
        stdoutToStderr();
        Spin s(1, 3);
      },
      testing::KilledBySignal(SIGABRT),
      "Error! Attempt to create a spin object with denominator = 3\\. Must be either 1 or 2\\.\n");
  // A denominator of 0 must be caught when it is set, before a conversion could divide by it.
  EXPECT_EXIT(
      {
        stdoutToStderr();
        Spin s;
        s.SetSpin(1, 0);
      },
      testing::KilledBySignal(SIGABRT),
      "Error! Attempt to create a spin object with denominator = 0\\. Must be either 1 or 2\\.\n");
}

// The pattern is a regular expression, hence the escaped dots and plus sign. It matches the
// stream's default six digits, so -0.4999999 appears as -0.5.
struct BadValueCase {
  double value;
  const char* printed;
};

// 0.999999 and -0.4999999 lie just on the zero side of a valid spin and are refused, since
// truncation takes them to the next lower magnitude. 1e12 and NaN fail the range check before
// that.
TEST(SpinDeathTest, NeitherIntegralNorHalfIntegralEndsTheProcess) {
  const std::vector<BadValueCase> cases = {
      {0.3, "0\\.3"}, {0.999999, "0\\.999999"}, {1. / 3., "0\\.333333"}, {-0.4999999, "-0\\.5"},
      {1e12, "1e\\+12"}, {std::nan(""), "nan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string message = std::string("^Error! Attempt to assign a Spin object the value ") +
                                c.printed + " which is neither integral nor half-integral\\.\n";
    // Construction and assignment are tried separately and must give the same message.
    EXPECT_EXIT(
        {
          stdoutToStderr();
          Spin s(c.value);
        },
        testing::KilledBySignal(SIGABRT), message);
    EXPECT_EXIT(
        {
          stdoutToStderr();
          Spin s;
          s = c.value;
        },
        testing::KilledBySignal(SIGABRT), message);
  }
}

}  // namespace
