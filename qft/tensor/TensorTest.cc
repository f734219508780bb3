/*
 * Checks the tensor class, the metric and the packed index against values worked out by hand or by
 * plain loops. Nearly everything rests on one layout: component (i0, i1, ...) sits at flat
 * position i0 + 4*i1 + 16*i2, so tests can fill a tensor by position and read it back by indices.
 * Random inputs come from generators with fixed seeds, which makes a failure repeatable. Guard
 * violations run as death tests, where the statement dies in a child process and its output is
 * matched.
 */
#include "qft/tensor/Tensor.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "qft/tensor/MetricTensor.hh"
#include "qft/tensor/TensorDeathTestHelpers.hh"
#include "qft/tensor/TensorIndex.hh"

namespace {

// A tensor of the given rank with components filled from a generator.
Tensor<float> randomTensor(int rank, std::mt19937& gen) {
  std::uniform_real_distribution<float> dist(-3.f, 3.f);
  Tensor<float> t(rank);
  for (int p = 0; p < t.Size(); ++p) t[p] = dist(gen);
  return t;
}

// Rank-1 tensor with the time component at position 0, the one that metric() gives the positive
// sign.
Tensor<float> vec(float t, float x, float y, float z) {
  Tensor<float> v(1);
  v(0) = t;
  v(1) = x;
  v(2) = y;
  v(3) = z;
  return v;
}

// Diagonal element (mu, mu) of the metric; the elements off the diagonal are zero, so contraction
// sums need just this factor.
double metric(int mu) { return mu == 0 ? 1.0 : -1.0; }

// Component (indices...) of a tensor, first index fastest.
float at(const Tensor<float>& t, const std::vector<int>& idx) {
  // Two bits per index: {3, 2} gives 3 + (2 << 2) = 11. An empty list gives position 0, the single
  // component of a scalar.
  int p = 0;
  for (size_t k = 0; k < idx.size(); ++k) p += idx[k] << (2 * k);
  return t[p];
}

}  // namespace

TEST(TensorTest, NewTensorsAreZero) {
  Tensor<float> scalar;
  EXPECT_EQ(scalar.Rank(), 0);
  EXPECT_EQ(scalar.Size(), 1);
  EXPECT_EQ(scalar[0], 0.f);
  for (int rank : {0, 1, 2, 3}) {
    Tensor<float> t(rank);
    EXPECT_EQ(t.Rank(), rank);
    // 4^rank components, so 1, 4, 16 and 64. ASSERT leaves the test on a mismatch, before the loop
    // below relies on the size.
    ASSERT_EQ(t.Size(), 1 << (2 * rank));
    for (int p = 0; p < t.Size(); ++p) EXPECT_EQ(t[p], 0.f) << rank << " " << p;
  }
  Tensor<double> d(2);
  EXPECT_EQ(d.Size(), 16);
  for (int p = 0; p < 16; ++p) EXPECT_EQ(d[p], 0.0);
}

TEST(TensorTest, ElementsAreReachedByFlatPosition) {
  Tensor<float> v = vec(4, 1, 2, 3);
  EXPECT_EQ(v.Element(1), 1.f);
  EXPECT_EQ(v(3), 3.f);

  Tensor<float> m(2);
  for (int p = 0; p < 16; ++p) m[p] = float(p);
  EXPECT_EQ(m.Element(5), 5.f);
  // Addresses are compared, not values, to show that both forms reach the same storage: (1, 1) is
  // 1 + 4*1 = 5.
  EXPECT_EQ(&m.Element(5), &m.Element(1, 1));
  EXPECT_EQ(m(2, 3), 14.f);  // element (mu, nu) at mu + 4 nu
  // Only the flat position is checked: index 4 in the first slot is (0, 1).
  EXPECT_EQ(&m(4, 0), &m(0, 1));

  // The const reference selects the const overloads, while the write through m below must be
  // visible in it.
  const Tensor<float>& cm = m;
  TensorIndex idx(2);
  idx.SetIndex(0, 3);
  idx.SetIndex(1, 2);
  // Index values 3 and 2 pack to 3 + 4*2 = 11, and m was filled with its own positions.
  EXPECT_EQ(cm(idx), 11.f);
  EXPECT_EQ(cm.Element(idx), 11.f);
  m.Element(idx) = -1.f;
  EXPECT_EQ(cm(3, 2), -1.f);
}

// Each access lies just outside or further: v.Element(0, 1) is position 4 of a tensor with
// positions 0..3, m(0, 4) is 16 of 0..15, and (3, 3, 1) is 3 + 12 + 16 = 31 on a rank-2 tensor. A
// negative position must stop as well.
TEST(TensorDeathTest, CheckedAccessOutsideTheTensorStops) {
  const char* msg = "Error! Attempt to access non-existant Tensor element.";
  Tensor<float> v(1);
  Tensor<float> m(2);
  const Tensor<float>& cv = v;
  EXPECT_GUARD_STOP(v.Element(0, 1), msg, "valid");
  EXPECT_GUARD_STOP(v(4), msg, "valid");
  EXPECT_GUARD_STOP(cv(-1), msg, "valid");
  EXPECT_GUARD_STOP(m(0, 4), msg, "valid");
  EXPECT_GUARD_STOP(Tensor<float>()(1), msg, "valid");
  EXPECT_GUARD_STOP(Tensor<double>(2)(3, 3, 1), msg, "valid");
}

TEST(TensorTest, SetRankKeepsFlatPositions) {
  Tensor<float> t = vec(1, 2, 3, 4);
  t.SetRank(2);
  ASSERT_EQ(t.Size(), 16);
  // Position mu of the vector becomes element (mu, 0) of the matrix, because a second index of 0
  // adds nothing to the position. The positions gained start at zero.
  for (int mu = 0; mu < 4; ++mu) EXPECT_EQ(t(mu, 0), float(mu + 1));
  for (int p = 4; p < 16; ++p) EXPECT_EQ(t[p], 0.f);

  for (int p = 0; p < 16; ++p) t[p] = float(p);
  t.SetRank(3);
  for (int p = 0; p < 16; ++p) EXPECT_EQ(t[p], float(p));
  for (int p = 16; p < 64; ++p) EXPECT_EQ(t[p], 0.f);

  // Shrinking keeps the leading components and drops the rest.
  t.SetRank(1);
  EXPECT_EQ(t.Size(), 4);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(t[p], float(p));
  t.SetRank(0);
  // Zero here is the kept component 0, which was filled with its position; the 7 written next
  // makes a kept value distinguishable from a cleared one.
  EXPECT_EQ(t[0], 0.f);
  t[0] = 7.f;
  t.SetRank(1);  // the components that come back are zero, not stale
  EXPECT_EQ(t[0], 7.f);
  for (int p = 1; p < 4; ++p) EXPECT_EQ(t[p], 0.f);
}

TEST(TensorTest, CopiesAreIndependentValues) {
  std::mt19937 gen(1);
  for (int rank : {0, 1, 2, 3}) {
    const Tensor<float> original = randomTensor(rank, gen);
    Tensor<float> copy(original);
    // Starts with a rank other than the source's, so that the assignment has to change the size:
    // upwards for rank 3, downwards for ranks 0 and 1, and from 3 to 2 for rank 2.
    Tensor<float> assigned(rank == 2 ? 3 : 2);
    assigned = original;
    Tensor<float> moved{Tensor<float>(original)};
    for (const Tensor<float>* t : {&copy, &assigned, &moved}) {
      ASSERT_EQ(t->Rank(), rank);
      for (int p = 0; p < t->Size(); ++p) EXPECT_EQ((*t)[p], original[p]);
    }
    // A change to a copy must not reach the original, which it would if the two shared storage.
    copy[0] += 1.f;
    assigned[0] += 1.f;
    EXPECT_NE(copy[0], original[0]);
    EXPECT_NE(assigned[0], original[0]);

    // Self-assignment must keep the components, including the 1 added above.
    assigned = assigned;
    EXPECT_EQ(assigned[0], original[0] + 1.f);
    // Assignment down to a smaller rank.
    assigned = Tensor<float>(1);
    EXPECT_EQ(assigned.Rank(), 1);
    EXPECT_EQ(assigned[0], 0.f);
  }
}

TEST(TensorTest, DoubleCopyOfAFloatTensorWidensEachComponent) {
  std::mt19937 gen(2);
  for (int rank : {0, 1, 2}) {
    const Tensor<float> f = randomTensor(rank, gen);
    const Tensor<double> d(f);
    ASSERT_EQ(d.Rank(), rank);
    // Every float is exactly representable as a double, so equality needs no tolerance.
    for (int p = 0; p < f.Size(); ++p) EXPECT_EQ(d[p], double(f[p]));
  }
}

TEST(TensorTest, ZeroClearsEveryComponent) {
  std::mt19937 gen(3);
  for (int rank : {0, 1, 2}) {
    Tensor<float> t = randomTensor(rank, gen);
    t.Zero();
    for (int p = 0; p < t.Size(); ++p) EXPECT_EQ(t[p], 0.f);
  }
  Tensor<double> d(2);
  // A single non-zero entry away from position 0 shows that clearing covers more than the first
  // component.
  d[7] = 1.0;
  d.Zero();
  EXPECT_EQ(d[7], 0.0);
}

TEST(TensorTest, ScalarMultiplicationAndSum) {
  std::mt19937 gen(4);
  for (int rank : {0, 1, 2}) {
    const Tensor<float> a = randomTensor(rank, gen);
    const Tensor<float> b = randomTensor(rank, gen);
    const Tensor<float> left = 2.5f * a;
    const Tensor<float> right = a * 2.5f;
    const Tensor<float> sum = a + b;
    ASSERT_EQ(left.Rank(), rank);
    ASSERT_EQ(sum.Rank(), rank);
    for (int p = 0; p < a.Size(); ++p) {
      // One float operation per component on both sides, so the results must be equal without a
      // tolerance.
      EXPECT_EQ(left[p], a[p] * 2.5f);
      EXPECT_EQ(right[p], a[p] * 2.5f);
      EXPECT_EQ(sum[p], a[p] + b[p]);
    }
  }
}

TEST(TensorDeathTest, SumOfDifferentRanksStops) {
  Tensor<float> a(1), b(2);
  EXPECT_GUARD_STOP(a + b, "Error! Attempt to add tensors w/ different ranks.",
                    "_rank == __tensor._rank");
}

TEST(TensorTest, MetricHasSignaturePlusMinusMinusMinus) {
  const MetricTensor g;
  EXPECT_EQ(g.Rank(), 2);
  for (int mu = 0; mu < 4; ++mu)
    for (int nu = 0; nu < 4; ++nu)
      EXPECT_EQ(g(mu, nu), mu == nu ? metric(mu) : 0.0);
}

TEST(TensorTest, ScalarProductOfFourVectors) {
  struct Case {
    Tensor<float> a, b;
    float expected;
  };
  // The expected values follow from the signature: (2,1,0,0) squared is 4 - 1 = 3, and the last
  // case is 5 - 12 - 21 - 32 = -60. Small integers are exact in float, which permits EXPECT_EQ.
  const Case cases[] = {
      {vec(2, 1, 0, 0), vec(2, 1, 0, 0), 3.f},
      {vec(1, 1, 1, 1), vec(1, 0, 0, 0), 1.f},
      {vec(5, 3, 0, 0), vec(1, 0, 0, 0), 5.f},
      {vec(1, 2, 3, 4), vec(5, 6, 7, 8), 5.f - 12.f - 21.f - 32.f},
  };
  for (const Case& c : cases) {
    const Tensor<float> product = c.a * c.b;
    EXPECT_EQ(product.Rank(), 0);
    EXPECT_EQ(product[0], c.expected);
    // With -1 the number of indices is the smaller of the two ranks, here 1, so the three ways of
    // contracting must agree.
    EXPECT_EQ(c.a.Contract(c.b, -1)[0], c.expected);
    EXPECT_EQ(c.a.ContractIndexLoop(c.b, 1)[0], c.expected);
  }
}

TEST(TensorTest, RankZeroOperandScalesTheOther) {
  Tensor<float> s;
  s[0] = 2.f;
  const Tensor<float> v = vec(1, 2, 3, 4);
  // With a rank-0 operand the index count has no effect: 3 exceeds both ranks and still gives the
  // scaled vector instead of an abort.
  for (int n : {1, 3, -1}) {
    const Tensor<float> sv = s.Contract(v, n);
    const Tensor<float> vs = v.Contract(s, n);
    ASSERT_EQ(sv.Rank(), 1);
    ASSERT_EQ(vs.Rank(), 1);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(sv[p], 2.f * v[p]);
      EXPECT_EQ(vs[p], 2.f * v[p]);
    }
  }
}

// Each contraction against the formula
// R(a..., b...) = sum_mu A(a..., mu...) B(mu..., b...) prod_k g(mu_k, mu_k),
// evaluated here by explicit loops over index lists.
TEST(TensorTest, ContractionPairsLastIndicesOfAWithFirstIndicesOfB) {
  struct Case {
    int r1, r2, n, resultRank;
  };
  const Case cases[] = {{2, 1, -1, 1}, {2, 1, 1, 1}, {1, 2, 1, 1},
                        {2, 2, 1, 2},  {2, 2, 2, 0}, {3, 1, 1, 2},
                        {1, 3, 1, 2},  {3, 2, 2, 1}, {2, 3, -1, 1}};
  std::mt19937 gen(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r1 << "x" << c.r2 << " n=" << c.n);
    const Tensor<float> a = randomTensor(c.r1, gen);
    const Tensor<float> b = randomTensor(c.r2, gen);
    const Tensor<float> r = a.Contract(b, c.n);
    ASSERT_EQ(r.Rank(), c.resultRank);
    const int n = c.n < 0 ? std::min(c.r1, c.r2) : c.n;
    // Indices of A that are not summed; they come first in A and also first in the result.
    const int free1 = c.r1 - n;
    for (int q = 0; q < r.Size(); ++q) {
      std::vector<int> ia(c.r1), ib(c.r2);
      // Splits the result position into its free indices, A's before B's. For two matrices with n
      // = 1, q = 6 gives ia[0] = 2 and ib[1] = 1. The summed slots are filled in the loop below.
      for (int k = 0; k < free1; ++k) ia[k] = (q >> (2 * k)) & 3;
      for (int k = n; k < c.r2; ++k) ib[k] = (q >> (2 * (free1 + k - n))) & 3;
      double expected = 0;
      // Runs through all 4^n combinations of summed indices, two bits of s for each; n = 2 takes
      // 16 terms.
      for (int s = 0; s < (1 << (2 * n)); ++s) {
        double g = 1;
        for (int k = 0; k < n; ++k) {
          const int mu = (s >> (2 * k)) & 3;
          // The same value goes into the last n slots of A and the first n of B, which is the
          // pairing under test. The order is kept, not reversed.
          ia[free1 + k] = mu;
          ib[k] = mu;
          g *= metric(mu);
        }
        expected += double(at(a, ia)) * double(at(b, ib)) * g;
      }
      // The result is float and the reference double, so the tolerance grows with the value; the
      // added 1 keeps it usable when the terms nearly cancel.
      EXPECT_NEAR(r[q], expected, 1e-4 * (1 + std::abs(expected))) << q;
    }
  }
}

// The count must not exceed either rank: in the second case the matrix has two indices but the
// vector has one. Only the message is matched, with no condition report after it, hence
// EXPECT_EXIT in place of EXPECT_GUARD_STOP.
TEST(TensorDeathTest, ContractionOverMoreIndicesThanARankAborts) {
  Tensor<float> v(1), m(2);
  EXPECT_EXIT(
      {
        TensorDeathTest::stdoutToStderr();
        v.Contract(v, 2);
      },
      testing::KilledBySignal(SIGABRT),
      TensorDeathTest::literal("<Tensor::Contract> Error! Can't contract 2 "
                               "between a 1 rank and a 1 rank tensor.\n"));
  EXPECT_EXIT(
      {
        TensorDeathTest::stdoutToStderr();
        m.Contract(v, 2);
      },
      testing::KilledBySignal(SIGABRT),
      TensorDeathTest::literal("<Tensor::Contract> Error! Can't contract 2 "
                               "between a 2 rank and a 1 rank tensor.\n"));
}

// The direct scalar product must give the index loop's result bit for bit,
// also for non-finite components.
TEST(TensorTest, DirectScalarProductEqualsIndexLoop) {
  std::mt19937 gen(6);
  std::uniform_real_distribution<float> dist(-100.f, 100.f);
  std::vector<Tensor<float>> vs;
  for (int i = 0; i < 200; ++i) vs.push_back(vec(dist(gen), dist(gen), dist(gen), dist(gen)));
  vs.push_back(vec(INFINITY, 1, 0, 0));
  vs.push_back(vec(1, NAN, 0, 0));
  vs.push_back(vec(1e30f, 1e30f, 1e-30f, 0));
  // Neighbours are multiplied, so the special vectors at the end meet both an ordinary vector and
  // each other.
  for (size_t i = 0; i + 1 < vs.size(); ++i) {
    const float direct = vs[i].Contract(vs[i + 1], 1)[0];
    const float loop = vs[i].ContractIndexLoop(vs[i + 1], 1)[0];
    // Bit for bit; of a NaN only its being a NaN counts.
    if (std::isnan(loop))
      EXPECT_TRUE(std::isnan(direct));
    else
      EXPECT_EQ(std::memcmp(&direct, &loop, sizeof(float)), 0) << direct << " " << loop;
  }
}

TEST(TensorIndexTest, VisitsAllPositionsInFlatOrder) {
  // Rank 0 counts as one position, not none, since a scalar has one component.
  for (unsigned rank : {0u, 1u, 2u, 3u}) {
    TensorIndex idx(rank);
    EXPECT_EQ(idx.Size(), rank);
    int count = 0;
    for (; idx.IsValid(); ++idx) {
      EXPECT_EQ(idx(), count);
      for (unsigned k = 0; k < rank; ++k) EXPECT_EQ(idx[k], (count >> (2 * k)) & 3);
      ++count;
    }
    EXPECT_EQ(count, 1 << (2 * rank));
    // The loop leaves the index one past the end, where IsValid() is false; Reset() makes it
    // usable again without touching the rank.
    idx.Reset();
    EXPECT_EQ(idx(), 0);
    EXPECT_TRUE(idx.IsValid());
  }
  EXPECT_EQ(TensorIndex()(), 0);
  EXPECT_EQ(TensorIndex().Size(), 0u);
}

TEST(TensorIndexTest, StepsSetIndexAndResize) {
  TensorIndex idx(2);
  EXPECT_EQ(&(idx++), &idx);  // both forms return the index after the step
  EXPECT_EQ(idx(), 1);
  EXPECT_EQ((++idx)(), 2);
  idx.SetIndex(1, 3);
  // Position 1 occupies bits 2 and 3, so the value 3 adds 3 << 2 = 12 while the 2 in position 0
  // stays.
  EXPECT_EQ(idx(), 2 + 12);
  idx.SetIndex(0, 1);
  EXPECT_EQ(idx(), 1 + 12);
  EXPECT_EQ(idx[0], 1);
  EXPECT_EQ(idx[1], 3);
  // Rank 1 ends at position 3, whereas 13 >> 2 = 3 is not zero. Rank 3 below has 64 positions, so
  // the same 13 is valid again.
  idx.Resize(1);  // the packed value stays and now lies past the end
  EXPECT_EQ(idx(), 13);
  EXPECT_FALSE(idx.IsValid());
  idx.Resize(3);
  EXPECT_TRUE(idx.IsValid());
  // Largest rank accepted. Position 14 uses bits 28 and 29, which still leaves the sign bit of a
  // 32-bit int clear.
  TensorIndex top(15);
  top.SetIndex(14, 3);
  EXPECT_TRUE(top.IsValid());
}

TEST(TensorIndexDeathTest, RankOfSixteenStops) {
  // This guard has no message on standard output, so plain EXPECT_DEATH sees all of its report.
  EXPECT_DEATH(TensorIndex(16), "Assertion `__rank < 16' failed");
  TensorIndex idx(2);
  EXPECT_DEATH(idx.Resize(16), "Assertion `__rank < 16' failed");
}

TEST(TensorTest, TextForms) {
  std::ostringstream os;
  Tensor<float> s;
  s[0] = 2.5f;
  os << s << "|" << vec(1.25f, 0.75f, 0, -2) << "|";
  Tensor<float> m(2);
  for (int p = 0; p < 16; ++p) m[p] = float(p);
  os << m;
  // Each bracket of the matrix holds one value of the first index: (0,4,8,12) are the elements (0,
  // nu) at positions 4 nu. Printing in flat order would give (0,1,2,3) instead.
  EXPECT_EQ(os.str(),
            "{Rank = 0 2.5 }|{Rank = 1 ( 1.25,0.75,0,-2) } |"
            "{Rank = 2 (0,4,8,12),(1,5,9,13),(2,6,10,14),(3,7,11,15)}");
}

TEST(TensorTest, RankThreeIsNotPrinted) {
  std::ostringstream os;
  // The error text goes to standard output and not to the stream passed in, so both are checked:
  // the stream stays empty.
  testing::internal::CaptureStdout();
  os << Tensor<float>(3);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(os.str(), "");
  EXPECT_EQ(out,
            "<Tensor::Print(ostream&)> Error! Can NOT print a Tensor with  "
            "Rank > 2.\n");
}
