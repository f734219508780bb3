/*
 * Checks four-vectors and their Lorentz transformations in three ways: against numbers worked out
 * by hand, against closed formulas evaluated in double, and against the literal index loop.
 * Boost() takes either a velocity or a four-momentum, and with a momentum it goes into that
 * momentum's rest frame. Tests of physics use tolerances scaled to the energy, whereas tests
 * comparing two code paths demand identical bits. Random momenta come from fixed seeds, so
 * failures repeat.
 */
#include "qft/tensor/Vector4.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "qft/tensor/TensorDeathTestHelpers.hh"

namespace {

const double kPi = 3.14159265358979323846;

// Takes the base class, so plain rank-1 tensors work too. A wrong rank ends this helper before
// components are read, but the calling test continues. A tolerance of 0 demands equality.
void expectV4Near(const Tensor<float>& v, double t, double x, double y,
                  double z, double tol) {
  ASSERT_EQ(v.Rank(), 1);
  EXPECT_NEAR(v[0], t, tol);
  EXPECT_NEAR(v[1], x, tol);
  EXPECT_NEAR(v[2], y, tol);
  EXPECT_NEAR(v[3], z, tol);
}

// Stricter than ==, since +0 and -0 count as different, but any two NaNs count as equal whatever
// their bits.
bool sameBits(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof(float)) == 0;
}

// Random four-vectors of mass 0.1..2 GeV with momenta up to 5 GeV.
std::vector<Vector4<float>> randomMomenta(unsigned seed, int count) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> p(-5, 5), m(0.1, 2);
  std::vector<Vector4<float>> vs;
  for (int i = 0; i < count; ++i) {
    // The energy is computed from the drawn mass, so it exceeds the momentum and a boost into the
    // rest frame exists. The arithmetic is in double and is rounded to float when stored.
    const double px = p(gen), py = p(gen), pz = p(gen), mass = m(gen);
    vs.emplace_back(std::sqrt(mass * mass + px * px + py * py + pz * pz), px,
                    py, pz);
  }
  return vs;
}

}  // namespace

TEST(Vector4Test, ConstructionAndComponents) {
  const Vector4<float> zero;
  EXPECT_EQ(zero.Rank(), 1);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(zero[p], 0.f);

  Vector4<float> v(4, 1, 2, 3);
  EXPECT_EQ(v[0], 4.f);
  EXPECT_EQ(v.X(), 1.f);
  EXPECT_EQ(v.Py(), 2.f);
  EXPECT_EQ(v.Z(), 3.f);
  v.Px() = -1.f;
  v.Y() = -2.f;
  EXPECT_EQ(v(1), -1.f);
  EXPECT_EQ(v(2), -2.f);
  v.SetV4(5, 6, 7, 8);
  expectV4Near(v, 5, 6, 7, 8, 0);

  Vector4<float> copy(v);
  Vector4<float> assigned;
  assigned = v;
  // Changing the copy must leave v as it was.
  copy.X() = 0.f;
  EXPECT_EQ(v.X(), 6.f);
  expectV4Near(assigned, 5, 6, 7, 8, 0);
}

TEST(Vector4Test, KinematicAccessors) {
  EXPECT_EQ(Vector4<float>(1, 0, 0, 0).Mass2(), 1.f);
  // 25 - 9 = 16, whose root is exact in float; the integer cases here therefore need no tolerance.
  EXPECT_EQ(Vector4<float>(5, 3, 0, 0).Mass(), 4.f);
  EXPECT_EQ(Vector4<float>(5, 3, 0, 0).M(), 4.f);
  EXPECT_EQ(Vector4<float>(5, 3, 0, 0) * Vector4<float>(1, 0, 0, 0), 5.f);
  EXPECT_EQ(Vector4<float>(1, 2, 3, 4) * Vector4<float>(5, 6, 7, 8), -60.f);
  // 1 - 4 = -3 under the root gives NaN, not an abort.
  EXPECT_TRUE(std::isnan(Vector4<float>(1, 2, 0, 0).Mass()));
  // 4 + 9 + 36 = 49; the energy of 9 does not enter.
  EXPECT_EQ(Vector4<float>(9, 2, 3, 6).P(), 7.f);
  EXPECT_EQ(Vector4<float>(9, 2, 3, 6).R(), 7.f);

  EXPECT_FLOAT_EQ(Vector4<float>(2, 0, 1, 0).Phi(), kPi / 2);
  EXPECT_FLOAT_EQ(Vector4<float>(2, -1, 0, 0).Phi(), kPi);
  EXPECT_FLOAT_EQ(Vector4<float>(2, 0, -1, 0).Phi(), -kPi / 2);
  EXPECT_FLOAT_EQ(Vector4<float>(2, 0, 0, -1).Theta(), kPi);
  EXPECT_FLOAT_EQ(Vector4<float>(2, 1, 0, 1).Theta(), kPi / 4);
  EXPECT_FLOAT_EQ(Vector4<float>(2, 3, 0, 4).CosTheta(), 0.8f);
  // A vector without momentum has no direction: 0 / 0 gives NaN.
  EXPECT_TRUE(std::isnan(Vector4<float>(1, 0, 0, 0).CosTheta()));
}

TEST(Vector4Test, SumAndAssignmentFromTensor) {
  const Vector4<float> sum = Vector4<float>(1, 2, 3, 4) + Vector4<float>(5, 6, 7, 8);
  expectV4Near(sum, 6, 8, 10, 12, 0);
  Vector4<float> v;
  // Scaling yields the base type, so this goes through the assignment that checks the rank.
  v = Vector4<float>(1, 2, 3, 4) * 2.f;  // a rank-1 Tensor<float>
  expectV4Near(v, 2, 4, 6, 8, 0);
}

TEST(Vector4DeathTest, AssignmentFromTensorOfOtherRankStops) {
  Vector4<float> v;
  // Rank 2 here and rank 0 below stand on either side of the one rank accepted.
  EXPECT_GUARD_STOP(v = Tensor<float>(2),
                    "Error! Attempt to set Vector4 equal to a tensor w/ rank != 1",
                    "__tensor.Rank() == 1");
  EXPECT_GUARD_STOP(v = Tensor<float>(),
                    "Error! Attempt to set Vector4 equal to a tensor w/ rank != 1",
                    "__tensor.Rank() == 1");
}

TEST(Vector4Test, TextForm) {
  std::ostringstream os;
  os << Vector4<float>(1.25f, 0.75f, 0, -0.5f);
  EXPECT_EQ(os.str(), "{Rank = 1 ( 1.25,0.75,0,-0.5) } ");
}

TEST(Vector4Test, RotationsAboutZAndY) {
  Vector4<float> x(2, 1, 0, 0);
  // A quarter turn about z takes x to y. The tolerance is needed because the cosine of the rounded
  // kPi / 2 is tiny but not zero.
  x.RotateZ(kPi / 2);
  expectV4Near(x, 2, 0, 1, 0, 1e-7);
  Vector4<float> z(2, 0, 0, 1);
  // About y the quarter turn takes z to x, which fixes the sign convention.
  z.RotateY(kPi / 2);
  expectV4Near(z, 2, 1, 0, 0, 1e-7);

  // Sense of rotation for a general angle: x' = c x - s y, y' = s x + c y
  // about z; x' = c x + s z, z' = -s x + c z about y.
  const double a = 0.3, c = std::cos(a), s = std::sin(a);
  Vector4<float> v(5, 1, 2, 3);
  v.RotateZ(a);
  expectV4Near(v, 5, c * 1 - s * 2, s * 1 + c * 2, 3, 1e-6);
  Vector4<float> w(5, 1, 2, 3);
  w.RotateY(a);
  expectV4Near(w, 5, c * 1 + s * 3, 2, -s * 1 + c * 3, 1e-6);
}

TEST(Vector4Test, RotationsKeepEnergyLengthAndMass) {
  for (const Vector4<float>& v0 : randomMomenta(7, 50)) {
    for (double a : {-2.5, -0.4, 0.9, 3.0}) {
      Vector4<float> v = v0;
      v.RotateZ(a);
      v.RotateY(a / 3);
      // Rotations mix spatial components alone, so the energy must be exactly unchanged.
      EXPECT_EQ(v[0], v0[0]);
      EXPECT_NEAR(v.P(), v0.P(), 1e-5 * v0.P());
      // Mass2() is a small difference of large squares, so its rounding error scales with E^2 and
      // not with the mass.
      EXPECT_NEAR(v.Mass2(), v0.Mass2(), 1e-4 * v0[0] * v0[0]);
      // Undone in reverse order, as rotations about different axes do not commute.
      v.RotateY(-a / 3);
      v.RotateZ(-a);
      expectV4Near(v, v0[0], v0[1], v0[2], v0[3], 1e-5 * v0[0]);
    }
  }
}

TEST(Vector4Test, BoostReferenceValues) {
  Vector4<float> rest(1, 0, 0, 0);
  // gamma = 1 / sqrt(1 - 0.36) = 1.25, so a unit mass at rest gets E = 1.25 and px = 1.25 * 0.6 =
  // 0.75.
  rest.Boost(0.6, 0, 0);
  expectV4Near(rest, 1.25, 0.75, 0, 0, 1e-7);

  Vector4<float> moving(1.25, 0.75, 0, 0);
  // The momentum's own velocity is 0.75 / 1.25 = 0.6; removing it leaves the mass, sqrt(1.5625 -
  // 0.5625) = 1.
  moving.Boost(Tensor<double>(moving));
  expectV4Near(moving, 1, 0, 0, 0, 1e-6);

  // Length of b above 1 passes the component test.
  Vector4<float> v(1, 0, 0, 0);
  // Here b^2 = 0.64 + 0.64 = 1.28, so 1 - b^2 is negative and gamma has no real value.
  v.Boost(0.8, 0.8, 0);
  EXPECT_FALSE(std::isfinite(v[0]));
}

// The boost against E' = gamma (E + b.p), p' = p + gamma b E +
// gamma^2/(gamma+1) (b.p) b, evaluated here in double.
TEST(Vector4Test, BoostAgainstClosedForm) {
  std::mt19937 gen(8);
  // The bound keeps b^2 at no more than 3 * 0.3025 = 0.9075, so gamma below stays real and
  // moderate.
  std::uniform_real_distribution<double> u(-0.55, 0.55);
  for (const Vector4<float>& v0 : randomMomenta(9, 100)) {
    const double b[3] = {u(gen), u(gen), u(gen)};
    const double b2 = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    const double gamma = 1 / std::sqrt(1 - b2);
    const double bp = b[0] * v0[1] + b[1] * v0[2] + b[2] * v0[3];
    const double e = gamma * (v0[0] + bp);
    double p[3];
    for (int i = 0; i < 3; ++i)
      p[i] = v0[i + 1] + gamma * b[i] * v0[0] + gamma * gamma / (gamma + 1) * bp * b[i];
    Vector4<float> v = v0;
    v.Boost(b[0], b[1], b[2]);
    expectV4Near(v, e, p[0], p[1], p[2], 2e-6 * e);
    EXPECT_NEAR(v.Mass2(), v0.Mass2(), 2e-5 * e * e);
  }
}

TEST(Vector4Test, BoostIntoOwnRestFrameLeavesTheMass) {
  for (const Vector4<float>& v0 : randomMomenta(10, 100)) {
    Vector4<float> v = v0;
    v.Boost(Tensor<double>(v0));
    // The reference mass is formed in double from the stored float components, so it belongs to
    // the vector actually boosted and loses little to cancellation.
    const double m = std::sqrt(double(v0[0]) * v0[0] - double(v0[1]) * v0[1] -
                               double(v0[2]) * v0[2] - double(v0[3]) * v0[3]);
    expectV4Near(v, m, 0, 0, 0, 2e-5 * v0[0]);
  }
}

// Lambda g Lambda^T = g: the metric as a rank-2 tensor is invariant, which
// checks the index loop on every index of a rank-2 tensor.
TEST(Vector4Test, MetricIsInvariantUnderBoostsAndRotations) {
  const MetricTensor g;
  Tensor<double> t = g;
  // The speeds are well inside the limit: b^2 is 0.70 here and 0.21 in the second boost. Mixing
  // boosts with rotations leaves hardly any element of t untouched along the way.
  t.Boost(0.3, -0.5, 0.6);
  t.RotateZ(1.1);
  t.RotateY(-0.7);
  t.Boost(-0.2, 0.1, 0.4);
  // All arithmetic is in double, which allows a far tighter tolerance than the float tests.
  for (int p = 0; p < 16; ++p) EXPECT_NEAR(t[p], g[p], 1e-12) << p;
}

// A rank-2 outer product a x b transforms into (La) x (Lb).
TEST(Vector4Test, RankTwoTransformActsOnEachIndex) {
  const Vector4<float> a(3, 1, -2, 0.5), b(2, 0.3, 0.2, -1);
  Tensor<float> ab(2);
  for (int mu = 0; mu < 4; ++mu)
    for (int nu = 0; nu < 4; ++nu) ab(mu, nu) = a[mu] * b[nu];
  const Tensor<double> lt = Tensor<float>::BoostMatrix(0.2, 0.4, -0.3);
  // Both indices must be transformed; handling just one would give (La) x b.
  ab.Transform(lt);
  Vector4<float> la = a, lb = b;
  la.Transform(lt);
  lb.Transform(lt);
  for (int mu = 0; mu < 4; ++mu)
    for (int nu = 0; nu < 4; ++nu)
      EXPECT_NEAR(ab(mu, nu), la[mu] * lb[nu], 1e-5) << mu << nu;
  // A scalar has no index to transform, so it must come out unchanged.
  Tensor<float> s;
  s[0] = 2.f;
  s.Transform(lt);
  EXPECT_EQ(s[0], 2.f);
}

TEST(Vector4Test, TransformMatchesTheNamedTransformations) {
  struct Case {
    Tensor<double> matrix;
    // A plain function pointer suffices because the lambdas below capture nothing.
    void (*apply)(Vector4<float>&);
  };
  const Case cases[] = {
      {Tensor<float>::BoostMatrix(0.3, -0.2, 0.5),
       [](Vector4<float>& v) { v.Boost(0.3, -0.2, 0.5); }},
      {Tensor<float>::RotateZMatrix(0.7), [](Vector4<float>& v) { v.RotateZ(0.7); }},
      {Tensor<float>::RotateYMatrix(-1.9), [](Vector4<float>& v) { v.RotateY(-1.9); }},
  };
  for (const Case& c : cases) {
    for (const Vector4<float>& v0 : randomMomenta(11, 20)) {
      Vector4<float> viaMatrix = v0, named = v0;
      viaMatrix.Transform(c.matrix);
      c.apply(named);
      // Equal bits, not just close values: the named calls and the matrix route must do the same
      // arithmetic.
      for (int p = 0; p < 4; ++p) EXPECT_TRUE(sameBits(viaMatrix[p], named[p]));
    }
  }
}

// The direct four-vector path of Transform against the literal index loop,
// bit for bit.
TEST(Vector4Test, DirectTransformEqualsIndexLoop) {
  std::vector<Tensor<double>> matrices = {
      Tensor<float>::BoostMatrix(0.3, -0.2, 0.5),
      Tensor<float>::BoostMatrix(0, 0, 0.999),
      Tensor<float>::BoostMatrix(0.8, 0.8, 0),  // non-finite entries
      Tensor<float>::RotateZMatrix(-2.2), Tensor<float>::RotateYMatrix(0.4)};
  std::mt19937 gen(12);
  std::uniform_real_distribution<double> u(-2, 2);
  // Boosts and rotations along axes contain zero coefficients; this matrix is filled throughout,
  // so each component takes a contribution from all four inputs. It need not be a Lorentz
  // transformation for the comparison.
  Tensor<double> dense(2);
  for (int p = 0; p < 16; ++p) dense[p] = u(gen);
  matrices.push_back(dense);
  for (const Tensor<double>& lt : matrices) {
    std::vector<Vector4<float>> vs = randomMomenta(13, 50);
    vs.emplace_back(0, 0, 0, 0);
    // Huge and tiny components together make a difference in the order of additions or in
    // precision visible in the result.
    vs.emplace_back(1e30f, -1e30f, 1e-30f, 3);
    for (const Vector4<float>& v0 : vs) {
      Vector4<float> direct = v0, loop = v0;
      direct.Transform(lt);
      loop.TransformIndexLoop(lt);
      for (int p = 0; p < 4; ++p)
        EXPECT_TRUE(sameBits(direct[p], loop[p])) << direct << " " << loop;
    }
  }
}

// A matrix row without any non-zero coefficient gives a zero component, not
// the old one.
TEST(Vector4Test, ZeroRowOfAMatrixGivesZeroComponent) {
  // Row 0 stays empty, so the energy of 5 must become 0, while the unit entries pass the momentum
  // through unchanged.
  Tensor<double> project(2);
  project(1, 1) = 1;
  project(2, 2) = 1;
  project(3, 3) = 1;
  Vector4<float> direct(5, 1, 2, 3), loop(5, 1, 2, 3);
  direct.Transform(project);
  loop.TransformIndexLoop(project);
  expectV4Near(direct, 0, 1, 2, 3, 0);
  expectV4Near(loop, 0, 1, 2, 3, 0);
}

TEST(Vector4DeathTest, InvalidTransformationsStop) {
  const char* boostMsg = "Error! Attempt to boost using invalid boost vector.";
  const char* boostCond = "(abs(__bx) < 1)&&(abs(__by)<1)&&(abs(__bz)<1)";
  Vector4<float> v(1, 0, 0, 0);
  // The limit is strict, so exactly 1 is refused, and -1.5 shows that the size counts, not the
  // sign. NaN fails too because comparisons with it are false.
  EXPECT_GUARD_STOP(v.Boost(1, 0, 0), boostMsg, boostCond);
  EXPECT_GUARD_STOP(v.Boost(0, -1.5, 0), boostMsg, boostCond);
  EXPECT_GUARD_STOP(v.Boost(0, 0, NAN), boostMsg, boostCond);
  // With zero energy the velocity p/E is infinite and meets the same guard.
  EXPECT_GUARD_STOP(v.Boost(Tensor<double>(Vector4<float>(0, 1, 0, 0))), boostMsg,
                    boostCond);
  // The remaining cases pass tensors of the wrong rank: a momentum has to be rank 1 and a
  // transformation matrix rank 2, for the index loop as well.
  EXPECT_GUARD_STOP(v.Boost(Tensor<double>(2)), "Error! 4-momentum NOT rank 1.",
                    "__p4.Rank() == 1");
  EXPECT_GUARD_STOP(v.Transform(Tensor<double>(1)),
                    "Error! Lorentz transformation tensor NOT rank 2.",
                    "__lt.Rank() == 2");
  EXPECT_GUARD_STOP(v.TransformIndexLoop(Tensor<double>(3)),
                    "Error! Lorentz transformation tensor NOT rank 2.",
                    "__lt.Rank() == 2");
}
