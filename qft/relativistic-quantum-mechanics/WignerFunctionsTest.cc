/*
 * Checks the Wigner d and D functions by playing their forms against each other and against
 * outside values. Closed formulas and sympy numbers anchor the single-value d, which then serves
 * as the yardstick for the tables, while the recursion on nested maps gives a second, independent
 * path. The D tests build on this by adding phases to the d values already checked. Spins and
 * projections run through the loops as doubled integers and are turned into Spin just before a
 * call. Tolerances are used between different formulas; exact or bitwise equality is asked where
 * two forms should do the same arithmetic.
 */
#include "qft/relativistic-quantum-mechanics/WignerFunctions.hh"

#include "qft/relativistic-quantum-mechanics/WignerFunctionsReference.hh"
#include "qft/relativistic-quantum-mechanics/test/ReferenceValues.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <complex>
#include <vector>

namespace {

// Zero, both signs and the half turn are included, so the sign of the sine and the degenerate
// angles are exercised as well as ordinary ones.
const double kBetas[] = {0., 0.3, 1.2, 2.5, M_PI, -0.7, -2.9};

// Dividing by 2. and not 2 keeps the half: half(3) is spin 1.5, where integer division would give
// 1. A step of 2 in a doubled loop variable is therefore a step of one in the projection.
Spin half(int twice) { return Spin(twice / 2.); }

// Spins of one kind up to jmax: 0, 1, ..., jmax or 1/2, 3/2, ..., jmax.
std::vector<int> doubledSpinsUpTo(int twoJmax) {
  std::vector<int> out;
  // The remainder picks the kind of spin: 7 gives 1, 3, 5, 7 and 8 gives 0, 2, 4, 6, 8.
  for (int twoJ = twoJmax % 2; twoJ <= twoJmax; twoJ += 2) out.push_back(twoJ);
  return out;
}

// Looks up each level with find, since operator[] would insert a zero and hide a missing entry.
// The result is null when any of the three keys is absent; otherwise it points into d and lives no
// longer than that entry.
const double* findEntry(const WignerdTable& d, const Spin& j, const Spin& m, const Spin& n) {
  auto ij = d.find(j);
  if (ij == d.end()) return nullptr;
  auto im = ij->second.find(m);
  if (im == ij->second.end()) return nullptr;
  auto in = im->second.find(n);
  return in == im->second.end() ? nullptr : &in->second;
}

TEST(WignerdTest, TextbookValues) {
  for (double beta : kBetas) {
    SCOPED_TRACE(beta);
    const double c = std::cos(beta), s = std::sin(beta);
    EXPECT_NEAR(Wigner_d(0.5, 0.5, 0.5, beta), std::cos(beta / 2), 1e-14);
    // This pair fixes the sign convention: exchanging the two projections flips the sign of the
    // sine, so a transposed implementation fails here although it would pass the diagonal checks.
    EXPECT_NEAR(Wigner_d(0.5, 0.5, -0.5, beta), -std::sin(beta / 2), 1e-14);
    EXPECT_NEAR(Wigner_d(0.5, -0.5, 0.5, beta), std::sin(beta / 2), 1e-14);
    EXPECT_NEAR(Wigner_d(1, 1, 0, beta), -s / std::sqrt(2.), 1e-14);
    EXPECT_NEAR(Wigner_d(1, 0, 1, beta), s / std::sqrt(2.), 1e-14);
    EXPECT_NEAR(Wigner_d(1, 1, 1, beta), (1 + c) / 2, 1e-14);
    EXPECT_NEAR(Wigner_d(1, 1, -1, beta), (1 - c) / 2, 1e-14);
    EXPECT_NEAR(Wigner_d(1, 0, 0, beta), c, 1e-14);
    EXPECT_NEAR(Wigner_d(2, 0, 0, beta), (3 * c * c - 1) / 2, 1e-14);
    EXPECT_NEAR(Wigner_d(0, 0, 0, beta), 1., 1e-15);
  }
}

TEST(WignerdTest, AgreesWithSympyUpToSpinFour) {
  std::vector<referenceValues::ClebschCase> cg;
  std::vector<referenceValues::dCase> d;
  referenceValues::read(cg, d);
  // The reader reports no error for a missing file, and an empty list would let the loop below
  // pass without a single comparison. The size check stops that and prints the path that was
  // tried.
  ASSERT_GT(d.size(), 1500u) << referenceValues::path();
  for (const auto& c : d) {
    SCOPED_TRACE(testing::Message() << "2j 2m 2n = " << c.twoJ << " " << c.twoM << " " << c.twoN
                                    << " beta = " << c.beta);
    EXPECT_NEAR(Wigner_d(half(c.twoJ), half(c.twoM), half(c.twoN), c.beta), c.value, 1e-12);
  }
}

TEST(WignerdTest, NegativeAngleExchangesProjections) {
  // The outer loop gives even values 0 to 8 and the inner one adds the odd neighbour, so integer
  // and half-integer spins from 0 to 9/2 are both covered.
  for (int twoJ : doubledSpinsUpTo(8))
    for (int twoJh : {twoJ, twoJ + 1})
      for (int twoM = -twoJh; twoM <= twoJh; twoM += 2)
        for (int twoN = -twoJh; twoN <= twoJh; twoN += 2)
          EXPECT_EQ(Wigner_d(half(twoJh), half(twoM), half(twoN), -0.8),
                    Wigner_d(half(twoJh), half(twoN), half(twoM), 0.8));
}

TEST(WignerdTest, IllegalArgumentsWriteToStandardErrorAndGiveZero) {
  // The capture has to start before the call and end before the assertions, so the value is stored
  // first and checked afterwards.
  testing::internal::CaptureStderr();
  const double value = Wigner_d(1, 2, 0, 0.4);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(value, 0.);
  // The message prints doubled numbers: J = 1 and M = 2 appear as 2 and 4.
  EXPECT_EQ(err,
            "\n"
            "d: you have entered an illegal number for J, M, N.\n"
            "Must follow these rules: J >= 0, abs(M) <= J, and abs(N) <= J.\n"
            "J = 2 M = 4 N = 0\n");

  // Both calls write into one capture, so the text is searched for each line of numbers and not
  // compared as a whole. The first breaks the limit on N, the second has a negative J.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Wigner_d(1.5, 0.5, -2.5, 0.4), 0.);
  EXPECT_EQ(Wigner_d(-1, 0, 0, 0.4), 0.);
  const std::string more = testing::internal::GetCapturedStderr();
  EXPECT_NE(more.find("J = 3 M = 1 N = -5\n"), std::string::npos);
  EXPECT_NE(more.find("J = -2 M = 0 N = 0\n"), std::string::npos);
}

// Spins above 6 need factorials beyond 32 bits: the single values must still
// agree with the recursion, which uses no large factorials.
TEST(WignerdTest, HighSpinsAgreeWithTheRecursion) {
  for (double beta : {0.4, 2.2}) {
    for (int twoJmax : {13, 14, 16}) {
      WignerdTable table;
      Wigner_d(half(twoJmax), beta, table);
      // The table also holds the lower spins; just the highest one is compared, here 13/2, 7 and
      // 8.
      const int twoJ = twoJmax;
      for (int twoM = -twoJ; twoM <= twoJ; twoM += 2)
        for (int twoN = -twoJ; twoN <= twoJ; twoN += 2) {
          SCOPED_TRACE(testing::Message() << twoJ << " " << twoM << " " << twoN << " " << beta);
          EXPECT_NEAR(Wigner_d(half(twoJ), half(twoM), half(twoN), beta),
                      table[half(twoJ)][half(twoM)][half(twoN)], 1e-11);
        }
    }
  }
}

TEST(WignerdTableTest, HoldsEverySpinOfTheKindOfJmax) {
  for (int twoJmax = 0; twoJmax <= 9; ++twoJmax) {
    SCOPED_TRACE(twoJmax);
    WignerdTable d;
    d[7][0][0] = 3.;  // cleared before filling
    Wigner_d(half(twoJmax), 0.9, d);
    const std::vector<int> spins = doubledSpinsUpTo(twoJmax);
    // The entry planted at spin 7 lies above the largest jmax of the loop, 9/2, so if it survived
    // the call there would be one spin too many.
    ASSERT_EQ(d.size(), spins.size());
    for (int twoJ : spins) {
      const auto& dj = d.at(half(twoJ));
      // A spin has 2j + 1 projections: for twoJ = 3 they are -3, -1, 1, 3, which makes 4 rows of 4
      // entries.
      EXPECT_EQ(dj.size(), size_t(twoJ + 1));
      for (const auto& dm : dj) EXPECT_EQ(dm.second.size(), size_t(twoJ + 1));
    }
    EXPECT_EQ(d.count(0) == 1, twoJmax % 2 == 0);
  }
}

TEST(WignerdTableTest, AgreesWithSingleValuesUpToSpinFour) {
  for (double beta : kBetas) {
    // One jmax of each kind, 7/2 and 4, is enough to reach all spins up to 4.
    for (int twoJmax : {7, 8}) {
      WignerdTable d;
      Wigner_d(half(twoJmax), beta, d);
      for (int twoJ : doubledSpinsUpTo(twoJmax))
        for (int twoM = -twoJ; twoM <= twoJ; twoM += 2)
          for (int twoN = -twoJ; twoN <= twoJ; twoN += 2) {
            SCOPED_TRACE(testing::Message() << twoJ << " " << twoM << " " << twoN << " " << beta);
            const double* entry = findEntry(d, half(twoJ), half(twoM), half(twoN));
            // Must be an ASSERT, because the next check dereferences the pointer.
            ASSERT_NE(entry, nullptr);
            EXPECT_NEAR(*entry, Wigner_d(half(twoJ), half(twoM), half(twoN), beta), 1e-12);
          }
    }
  }
}

TEST(WignerdTableTest, IdentityAtZeroAngle) {
  for (int twoJmax : {0, 1, 2, 5, 8}) {
    WignerdTable d;
    Wigner_d(half(twoJmax), 0., d);
    // A rotation by zero leaves each state alone, so the entry is 1 where the projections agree
    // and 0 elsewhere.
    for (const auto& dj : d)
      for (const auto& dm : dj.second)
        for (const auto& dn : dm.second)
          EXPECT_NEAR(dn.second, double(dm.first) == double(dn.first) ? 1. : 0., 1e-14)
              << dj.first << " " << dm.first << " " << dn.first;
  }
}

TEST(WignerdTableTest, SpinOneAndTwoEntries) {
  const double beta = 1.1;
  WignerdTable d;
  Wigner_d(2, beta, d);
  EXPECT_NEAR(d[1][1][0], -std::sin(beta) / std::sqrt(2.), 1e-15);
  EXPECT_NEAR(d[2][0][0], (3 * std::cos(beta) * std::cos(beta) - 1) / 2, 1e-14);
}

// The fast tables follow the recursion on the maps operation for operation,
// so the values are the same doubles.
TEST(WignerdTableTest, EqualsTheRecursionOnTheMaps) {
  for (double beta : kBetas) {
    for (int twoJmax = 0; twoJmax <= 12; ++twoJmax) {
      SCOPED_TRACE(testing::Message() << "2jmax = " << twoJmax << " beta = " << beta);
      WignerdTable fast, reference;
      Wigner_d(half(twoJmax), beta, fast);
      WignerReference::Wigner_d(half(twoJmax), beta, reference);
      // Counts the in-range entries compared, so that a reference table with gaps can't pass
      // unnoticed.
      int compared = 0;
      for (const auto& dj : reference)
        for (const auto& dm : dj.second)
          for (const auto& dn : dm.second) {
            const double* entry = findEntry(fast, dj.first, dm.first, dn.first);
            // This test has to come before the null check, since the fast table need not hold such
            // keys.
            if (std::fabs(double(dm.first)) > dj.first || std::fabs(double(dn.first)) > dj.first) {
              // zero entries the map recursion inserted while reading
              EXPECT_EQ(dn.second, 0.);
              continue;
            }
            ASSERT_NE(entry, nullptr) << dj.first << " " << dm.first << " " << dn.first;
            EXPECT_EQ(*entry, dn.second) << dj.first << " " << dm.first << " " << dn.first;
            ++compared;
          }
      int expected = 0;
      // Sums (2j + 1) squared over the spins: for twoJmax = 3 that is 4 + 16 = 20.
      for (int twoJ : doubledSpinsUpTo(twoJmax)) expected += (twoJ + 1) * (twoJ + 1);
      EXPECT_EQ(compared, expected);
    }
  }
}

TEST(WignerDTest, SingleValueIsPhaseTimesSmallD) {
  const double alpha = 0.7, beta = 1.3, gamma = -2.1;
  const std::complex<double> i(0., 1.);
  for (int twoJ = 0; twoJ <= 8; ++twoJ)
    for (int twoM = -twoJ; twoM <= twoJ; twoM += 2)
      for (int twoN = -twoJ; twoN <= twoJ; twoN += 2) {
        // The phases need the true projections, so the doubled integers are halved here.
        const double m = twoM / 2., n = twoN / 2.;
        const std::complex<double> expected =
            std::exp(-i * m * alpha) * Wigner_d(half(twoJ), half(twoM), half(twoN), beta) *
            std::exp(-i * n * gamma);
        EXPECT_NEAR(std::abs(Wigner_D(alpha, beta, gamma, half(twoJ), half(twoM), half(twoN)) - expected),
                    0., 1e-14);
      }
}

TEST(WignerDTableTest, SpinOneTable) {
  const double alpha = 0.6, beta = 1.7;
  WignerDTable D;
  Wigner_D(1, alpha, beta, 0., D);
  ASSERT_EQ(D.size(), 2u);
  // Spin 0 has zero projections, so both phases are 1 and the value is expected exactly.
  EXPECT_EQ(D[0][0][0], std::complex<double>(1., 0.));
  EXPECT_EQ(D[1].size(), 3u);
  // With m = 1 and n = 0 just the alpha phase remains, in front of the spin-1 value
  // -sin(beta)/sqrt(2).
  const std::complex<double> expected =
      std::exp(std::complex<double>(0., -alpha)) * (-std::sin(beta) / std::sqrt(2.));
  EXPECT_NEAR(std::abs(D[1][1][0] - expected), 0., 1e-15);
}

TEST(WignerDTableTest, AgreesWithSingleValuesAndTheMapRecursion) {
  const double alpha = -1.9, gamma = 0.45;
  for (double beta : kBetas) {
    for (int twoJmax = 0; twoJmax <= 9; ++twoJmax) {
      SCOPED_TRACE(testing::Message() << "2jmax = " << twoJmax << " beta = " << beta);
      WignerDTable fast, reference;
      Wigner_D(half(twoJmax), alpha, beta, gamma, fast);
      WignerReference::Wigner_D(half(twoJmax), alpha, beta, gamma, reference);
      // The same d values; the phases are products of per-projection factors.
      ASSERT_EQ(fast.size(), reference.size());
      // The at() calls throw if the fast table lacks a key of the reference, so a gap fails the
      // test and is not read as zero.
      for (const auto& Dj : reference)
        for (const auto& Dm : Dj.second)
          for (const auto& Dn : Dm.second)
            EXPECT_NEAR(std::abs(fast.at(Dj.first).at(Dm.first).at(Dn.first) - Dn.second), 0., 1e-15)
                << Dj.first << " " << Dm.first << " " << Dn.first;
      EXPECT_EQ(fast.count(0) == 1, twoJmax % 2 == 0);
      ASSERT_EQ(fast.size(), doubledSpinsUpTo(twoJmax).size());
      // Walking the fast table this time also brings in entries the reference might lack.
      for (const auto& Dj : fast)
        for (const auto& Dm : Dj.second)
          for (const auto& Dn : Dm.second)
            EXPECT_NEAR(std::abs(Dn.second - Wigner_D(alpha, beta, gamma, Dj.first, Dm.first, Dn.first)),
                        0., 1e-12);
    }
  }
}

TEST(WignerDTableTest, KeepsEntriesOutsideTheFilledRange) {
  WignerDTable D;
  D[5][0][0] = std::complex<double>(4., 2.);
  D[1][1][0] = std::complex<double>(9., 9.);
  // Unlike the d table, a D table is not cleared. Filling for jmax 1/2 must leave the planted spin
  // 5 and spin 1 values alone and must not create spin 0.
  Wigner_D(Spin(1, 2), 0.3, 0.4, 0.5, D);
  EXPECT_EQ(D[5][0][0], std::complex<double>(4., 2.));
  EXPECT_EQ(D[1][1][0], std::complex<double>(9., 9.));
  EXPECT_EQ(D.count(0), 0u);
  // Now spin 1 is in the range, so its planted value is overwritten, while spin 5 and the spin 1/2
  // block of the earlier call remain.
  Wigner_D(1, 0.3, 0.4, 0.5, D);
  EXPECT_EQ(D[5][0][0], std::complex<double>(4., 2.));
  EXPECT_NEAR(std::abs(D[1][1][0] - Wigner_D(0.3, 0.4, 0.5, 1, 1, 0)), 0., 1e-15);
  EXPECT_EQ(D[Spin(1, 2)].size(), 2u);
}

}  // namespace

// The batched single-value form and the flat table form are the fast roads
// of the event records: bit for bit the values of the single-value form and
// of the map table, for every key up to spin 7/2 and angles of both signs.
TEST(WignerDBatchTest, SameBitsAsTheSingleValueAndTheMapForms) {
  // Comparing bytes is stricter than ==, which treats +0 and -0 as equal.
  auto sameBits = [](std::complex<double> a, std::complex<double> b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  };
  for (double beta : kBetas)
    for (double alpha : {0., 0.4, -2.2, 3.1}) {
      for (int twoJmax : {0, 1, 2, 6, 7}) {
        std::vector<int> keys;
        for (int twoJ : doubledSpinsUpTo(twoJmax))
          for (int twoM = -twoJ; twoM <= twoJ; twoM += 2)
            for (int twoN = -twoJ; twoN <= twoJ; twoN += 2) keys.insert(keys.end(), {twoJ, twoM, twoN});
        // Three integers make one key, so jmax 1/2 gives 12 integers and 4 results. The output is
        // sized beforehand because the call gets a bare pointer and the number of keys.
        std::vector<std::complex<double>> batch(keys.size() / 3);
        Wigner_D(alpha, beta, 0.3, keys.data(), batch.size(), batch.data());
        for (size_t k = 0; k < batch.size(); ++k) {
          const std::complex<double> single =
              Wigner_D(alpha, beta, 0.3, half(keys[3 * k]), half(keys[3 * k + 1]), half(keys[3 * k + 2]));
          ASSERT_TRUE(sameBits(batch[k], single)) << "2j " << keys[3 * k] << " 2m " << keys[3 * k + 1] << " 2n "
                                                  << keys[3 * k + 2] << " beta " << beta;
        }

        WignerDTable map;
        Wigner_D(half(twoJmax), alpha, beta, 0.3, map);
        std::vector<std::complex<double>> flat;
        Wigner_D(half(twoJmax), alpha, beta, 0.3, flat);
        // The flat table has no keys of its own: its order must be that of walking the nested
        // maps, j outermost and n innermost.
        size_t i = 0;
        for (const auto& j : map)
          for (const auto& m : j.second)
            for (const auto& n : m.second) {
              ASSERT_LT(i, flat.size());
              ASSERT_TRUE(sameBits(flat[i++], n.second)) << "2jmax " << twoJmax << " beta " << beta;
            }
        // Reaching the end exactly shows that the flat table has no surplus entries.
        EXPECT_EQ(i, flat.size());
      }
    }
}
