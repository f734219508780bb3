#include "PwaUtils/KinUtils.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

const double kPi = 3.14159265358979323846;

struct V4d {
  double e, p[3];
};

double dot3(const double* a, const double* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// v seen from a frame that moves with velocity beta (standard pure boost),
// in double.
V4d intoFrameMovingWith(const V4d& v, const double* beta) {
  const double b2 = dot3(beta, beta);
  if (b2 == 0) return v;
  const double gamma = 1 / std::sqrt(1 - b2);
  const double bp = dot3(beta, v.p);
  V4d r;
  r.e = gamma * (v.e - bp);
  for (int i = 0; i < 3; ++i)
    r.p[i] = v.p[i] + ((gamma - 1) * bp / b2 - gamma * v.e) * beta[i];
  return r;
}

V4d restFrameOf(const V4d& v, const V4d& frame) {
  const double beta[3] = {frame.p[0] / frame.e, frame.p[1] / frame.e,
                          frame.p[2] / frame.e};
  return intoFrameMovingWith(v, beta);
}


Vector4<float> toF(const V4d& v) {
  return Vector4<float>(v.e, v.p[0], v.p[1], v.p[2]);
}

V4d withMass(double m, double px, double py, double pz) {
  return {std::sqrt(m * m + px * px + py * py + pz * pz), {px, py, pz}};
}

const double kOmega = 0.78195, kPi0 = 0.13497;

}  // namespace

// cm at rest, mother along +z: the helicity frame is the mother's rest frame
// with unchanged axes.
TEST(KinUtilsTest, MotherAlongZGivesDaughterRestFrameVector) {
  const V4d cm = {3.0, {0, 0, 0}};
  const V4d mother = withMass(kOmega, 0, 0, 1.2);
  const V4d inMother = withMass(kPi0, 0.1, -0.2, 0.25);
  const double beta[3] = {0, 0, -mother.p[2] / mother.e};  // mother's rest -> lab
  const V4d daughter = intoFrameMovingWith(inMother, beta);
  const Vector4<float> h = helicityVec(toF(cm), toF(mother), toF(daughter));
  EXPECT_NEAR(h[0], inMother.e, 2e-6);
  EXPECT_NEAR(h[1], inMother.p[0], 2e-6);
  EXPECT_NEAR(h[2], inMother.p[1], 2e-6);
  EXPECT_NEAR(h[3], inMother.p[2], 2e-6);
}

// Mother along +x: phi = 0, theta = pi/2, and RotateY(-pi/2) takes +x to +z,
// +z to -x and leaves y: (E, px, py, pz) -> (E, -pz, py, px).
TEST(KinUtilsTest, MotherAlongXRotatesXOntoZ) {
  const V4d cm = {3.0, {0, 0, 0}};
  const V4d mother = withMass(kOmega, 0.9, 0, 0);
  const V4d inMother = withMass(kPi0, 0.1, -0.2, 0.25);
  const double beta[3] = {-mother.p[0] / mother.e, 0, 0};
  const V4d daughter = intoFrameMovingWith(inMother, beta);
  const Vector4<float> h = helicityVec(toF(cm), toF(mother), toF(daughter));
  EXPECT_NEAR(h[0], inMother.e, 2e-6);
  EXPECT_NEAR(h[1], -inMother.p[2], 2e-6);
  EXPECT_NEAR(h[2], inMother.p[1], 2e-6);
  EXPECT_NEAR(h[3], inMother.p[0], 2e-6);
}

// General events against the helicity frame built independently in double:
// boost into cm, then along the mother's flight direction n into its rest
// frame; axes z = n, y = (z_cm x n)/|z_cm x n|, x = y x z.  The rotate-then-
// boost-along-z construction gives the same components.
TEST(KinUtilsTest, AgreesWithIndependentHelicityFrame) {
  std::mt19937 gen(21);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int event = 0; event < 200; ++event) {
    const V4d cm = withMass(2.2 + u(gen) * 0.1, 0.2 * u(gen), 0.2 * u(gen),
                            1.5 + 0.3 * u(gen));
    const V4d mother = withMass(kOmega, u(gen), u(gen), 1 + u(gen));
    const V4d daughter = withMass(kPi0, 0.5 * u(gen), 0.5 * u(gen), 0.8 + 0.5 * u(gen));

    const V4d motherCm = restFrameOf(mother, cm);
    const V4d daughterCm = restFrameOf(daughter, cm);
    const V4d daughterHel = restFrameOf(daughterCm, motherCm);
    const double pm = std::sqrt(dot3(motherCm.p, motherCm.p));
    const double z[3] = {motherCm.p[0] / pm, motherCm.p[1] / pm, motherCm.p[2] / pm};
    const double ny = std::hypot(z[0], z[1]);
    const double y[3] = {-z[1] / ny, z[0] / ny, 0};
    const double x[3] = {y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2],
                         y[0] * z[1] - y[1] * z[0]};

    const Vector4<float> h = helicityVec(toF(cm), toF(mother), toF(daughter));
    const double tol = 2e-5 * (1 + daughter.e);
    EXPECT_NEAR(h[0], daughterHel.e, tol) << event;
    EXPECT_NEAR(h[1], dot3(daughterHel.p, x), tol) << event;
    EXPECT_NEAR(h[2], dot3(daughterHel.p, y), tol) << event;
    EXPECT_NEAR(h[3], dot3(daughterHel.p, z), tol) << event;
    EXPECT_NEAR(h.Mass(), kPi0, 1e-3) << event;
  }
}

// A hand-worked case: cm at rest, omega with p = 0.6 along (1, 1, 0)/sqrt 2
// (phi = pi/4, theta = pi/2), pi0 emitted in the omega rest frame along the
// lab z axis with momentum q.  In the helicity frame the lab z axis is -x,
// so the result is (E*, -q, 0, 0): helicity angles theta = pi/2, phi = pi.
TEST(KinUtilsTest, HandWorkedCase) {
  const double q = 0.3;
  const double eStar = std::sqrt(kPi0 * kPi0 + q * q);
  const double s = 0.6 / std::sqrt(2.0);
  const V4d mother = withMass(kOmega, s, s, 0);
  // Momentum along z is transverse to the omega's flight: unchanged by the
  // boost to the lab; the energy and the longitudinal part are boosted.
  const double gamma = mother.e / kOmega;
  const double bg = 0.6 / kOmega;
  const V4d daughter = {gamma * eStar, {bg * eStar / std::sqrt(2.0),
                                        bg * eStar / std::sqrt(2.0), q}};
  const Vector4<float> h =
      helicityVec(Vector4<float>(3, 0, 0, 0), toF(mother), toF(daughter));
  EXPECT_NEAR(h[0], eStar, 2e-6);
  EXPECT_NEAR(h[1], -q, 2e-6);
  EXPECT_NEAR(h[2], 0, 2e-6);
  EXPECT_NEAR(h[3], 0, 2e-6);
  EXPECT_NEAR(h.Theta(), kPi / 2, 1e-5);
  EXPECT_NEAR(std::abs(h.Phi()), kPi, 1e-5);
}
