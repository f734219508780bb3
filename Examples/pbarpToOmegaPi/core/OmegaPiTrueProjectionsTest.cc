// The analytic projections of the intensity over the full phase space:
// against a uniform phase-space sample weighted with the literal event
// intensity, and against the phase-space integrals of the fit fractions.
#include "Examples/pbarpToOmegaPi/core/OmegaPiTrueProjections.hh"

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/core/DTable.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "qft/relativistic-quantum-mechanics/WignerFunctions.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

using namespace omegapi_test;

namespace {

double sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.); }

// The fixed seed makes each case repeatable.
struct Case {
  unsigned int jmax;
  unsigned long seed;
};

class TrueProjectionTest : public ::testing::TestWithParam<Case> {};

TEST_P(TrueProjectionTest, IntegralsAreThoseOfTheFitFractions) {
  const auto states = omegaPiStates(GetParam().jmax);
  const FitParameterLayout layout(*states);
  std::mt19937_64 rng(GetParam().seed);
  const std::vector<double> values = layout.toVector(randomParams(*states, rng));
  const FitFractions f = fitFractions(layout, phaseSpaceIntegrals(layout), values, {});
  for (ProjectedAngle angle : {ProjectedAngle::CosOmega, ProjectedAngle::CosPi0, ProjectedAngle::TreimanYang}) {
    // every projection of one intensity have its integral
    EXPECT_NEAR(sum(trueProjection(layout, values, angle, 101)), f.intensity, 1e-12 * f.intensity);
    const auto parts = trueProjections(layout, values, {}, angle, 40, 1000.);
    ASSERT_EQ(parts.size(), f.waves.size() + 2);
    EXPECT_NEAR(sum(parts.front().content), 1000., 1e-9);
    for (size_t w = 0; w < f.waves.size(); ++w) {
      EXPECT_EQ(parts[w + 1].label, f.waves[w].label);
      EXPECT_NEAR(sum(parts[w + 1].content), 1000. * f.waves[w].value, 1e-9) << f.waves[w].label;
    }
    // the J^PC do not interfere in the integral; in cos theta_pi not even bin by bin
    const ProjectedHistogram& interference = parts.back();
    EXPECT_EQ(interference.key, "interference");
    EXPECT_NEAR(sum(interference.content), 0., 1e-9);
    if (angle == ProjectedAngle::CosPi0) {
      for (double b : interference.content) EXPECT_NEAR(b, 0., 1e-9);
    }
    EXPECT_TRUE(interference.error.empty());  // no covariance, no band
  }
}

TEST_P(TrueProjectionTest, ShapesAreThoseOfAWeightedPhaseSpaceSample) {
  const unsigned int jmax = GetParam().jmax;
  const auto states = omegaPiStates(jmax);
  const FitParameterLayout layout(*states);
  std::mt19937_64 rng(GetParam().seed);
  const OmegaPiData::fitParamVal params = randomParams(*states, rng);
  const std::vector<double> values = layout.toVector(params);
  const auto events = phaseSpaceEvents(1, 60000, jmax, GetParam().seed + 7);
  OmegaPiLh lh(events, states);
  const size_t nBins = 20;
  std::vector<double> w[3], w2[3];
  for (auto& v : w) v.assign(nBins, 0.);
  for (auto& v : w2) v.assign(nBins, 0.);
  double total = 0.;
  for (const auto& record : events->getMcVecs()) {
    const double weight = lh.calcEvtIntensity(record, params);
    total += weight;
    const double x[3] = {record.omegaHeliCm4Vec.CosTheta(), record.pi0HeliOmega4Vec.CosTheta(),
                         record.pi0HeliOmega4Vec.Phi() / M_PI};
    for (int a = 0; a < 3; ++a) {
      const size_t bin = std::min(nBins - 1, static_cast<size_t>((x[a] + 1.) / 2. * nBins));
      w[a][bin] += weight;
      w2[a][bin] += weight * weight;
    }
  }
  const ProjectedAngle angles[3] = {ProjectedAngle::CosOmega, ProjectedAngle::CosPi0, ProjectedAngle::TreimanYang};
  const char* names[3] = {"cos theta_omega", "cos theta_pi", "Treiman-Yang"};
  for (int a = 0; a < 3; ++a) {
    const std::vector<double> truth = trueProjection(layout, values, angles[a], nBins);
    const double scale = total / sum(truth);
    double chi2 = 0.;
    for (size_t i = 0; i < nBins; ++i) chi2 += std::pow(w[a][i] - scale * truth[i], 2) / w2[a][i];
    std::printf("jmax %u %s: chi2 %.1f for %zu bins\n", jmax, names[a], chi2, nBins);
    EXPECT_LT(chi2, nBins + 5. * std::sqrt(2. * nBins));
  }
}

// A record that holds only the D tables of the given angles: the literal
// intensity of OmegaPiLh reads nothing else.
OmegaPiData::OmPiEvtData anglesRecord(unsigned int jmax, double phiOmega, double thetaOmega, double phiPi,
                                      double thetaPi) {
  OmegaPiData::OmPiEvtData r;
  auto fill = [](DTable& t, double alpha, double beta) {
    for (const DTableLayout::Key& k : t.layout()->keys())
      t.at(Spin(k.twoJ, 2), Spin(k.twoM, 2), Spin(k.twoN, 2)) =
          Wigner_D(alpha, beta, 0., Spin(k.twoJ, 2), Spin(k.twoM, 2), Spin(k.twoN, 2));
  };
  r.Dfp = DTable(boost::shared_ptr<const DTableLayout>(
      new DTableLayout(Spin(0), Spin(static_cast<int>(jmax)), Spin(1), Spin(1))));
  r.Dfd = DTable(boost::shared_ptr<const DTableLayout>(new DTableLayout(Spin(0), Spin(1), Spin(1), Spin(1))));
  fill(r.Dfp, phiOmega, thetaOmega);
  fill(r.Dfd, phiPi, thetaPi);
  return r;
}

// The Treiman-Yang projection against a grid integral of the literal event
// intensity over the production solid angle and the decay polar angle
// (Gauss-Legendre in the cosines, exact for these polynomials) and over each
// bin of the azimuth: the cos 2 phi interference of the omega helicities.
TEST_P(TrueProjectionTest, TreimanYangIsTheGridIntegralOfTheLiteralIntensity) {
  const unsigned int jmax = GetParam().jmax;
  const auto states = omegaPiStates(jmax);
  const FitParameterLayout layout(*states);
  std::mt19937_64 rng(GetParam().seed);
  const OmegaPiData::fitParamVal params = randomParams(*states, rng);
  OmegaPiLh lh(phaseSpaceEvents(1, 4, jmax, 3), states);
  const size_t nBins = 12;
  const std::vector<double> projected = trueProjection(layout, layout.toVector(params), ProjectedAngle::TreimanYang, nBins);
  // Gauss-Legendre: 4 points on the decay cosine (exact for its quadratic), 5 per bin of phi
  const double g4x[4] = {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563, 0.8611363115940526};
  const double g4w[4] = {0.3478548451374538, 0.6521451548625462, 0.6521451548625462, 0.3478548451374538};
  const double g5x[5] = {-0.9061798459386640, -0.5384693101056831, 0., 0.5384693101056831, 0.9061798459386640};
  const double g5w[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                         0.2369268850561891};
  // production: the 4-point rule on 16 equal pieces of the cosine (error far below the tolerance)
  std::vector<double> prodX, prodW;
  for (int piece = 0; piece < 16; ++piece)
    for (int i = 0; i < 4; ++i) {
      prodX.push_back(-1. + (piece + 0.5 * (g4x[i] + 1.)) / 8.);
      prodW.push_back(g4w[i] / 16.);
    }
  double maxRel = 0., peak = 0.;
  std::vector<double> grid(nBins, 0.);
  const double width = 2. * M_PI / nBins;
  for (size_t b = 0; b < nBins; ++b) {
    for (int p = 0; p < 5; ++p) {
      const double phi = -M_PI + width * (b + 0.5 * (g5x[p] + 1.));
      double mean = 0.;  // over cos theta_omega, phi_omega and cos theta_pi
      for (size_t i = 0; i < prodX.size(); ++i)
        for (double phiOmega : {-2.1, 0.4, 1.9})
          for (int j = 0; j < 4; ++j)
            mean += prodW[i] / 2. * g4w[j] / 2. / 3. *
                    lh.calcEvtIntensity(anglesRecord(jmax, phiOmega, std::acos(prodX[i]), phi, std::acos(g4x[j])), params);
      grid[b] += 0.5 * width * g5w[p] * mean / (2. * M_PI);
    }
    peak = std::max(peak, grid[b]);
  }
  double lo = grid[0], hi = grid[0];
  for (size_t b = 0; b < nBins; ++b) {
    maxRel = std::max(maxRel, std::fabs(projected[b] - grid[b]) / peak);
    lo = std::min(lo, grid[b]);
    hi = std::max(hi, grid[b]);
  }
  std::printf("jmax %u: Treiman-Yang density varies by %.1f %%, projection against the grid %.1e\n", jmax,
              100. * (hi - lo) / hi, maxRel);
  EXPECT_LT(maxRel, 1e-8);
  EXPECT_GT((hi - lo) / hi, 1e-3);  // not flat
}

TEST(TrueProjection, BandFollowsTheCovariance) {
  // one coupling alone: the normalised shape does not depend on its
  // magnitude, so the band vanishes; two couplings of different shapes: it
  // follows the variance of the ratio of their magnitudes
  const auto states = omegaPiStates(2);
  const FitParameterLayout layout(*states);
  const std::vector<FitCoupling>& couplings = layout.couplings();
  const size_t nBins = 10;
  // The normalised cos theta_omega shape of coupling k alone, with magnitude 1 and all other
  // parameters 0.
  auto shape = [&](size_t k) {
    std::vector<double> v(layout.size(), 0.);
    v[couplings[k].magnitudeIndex] = 1.;
    return trueProjections(layout, v, {}, ProjectedAngle::CosOmega, nBins, 1.).front().content;
  };
  size_t first = couplings.size(), second = couplings.size();
  // Both loop conditions test second, so the search ends at the first suitable pair; if there is
  // none, second keeps the value couplings.size() and the assertion after the loops stops the
  // test.
  for (size_t k = 0; k < couplings.size() && second == couplings.size(); ++k)
    for (size_t l = k + 1; l < couplings.size() && second == couplings.size(); ++l) {
      // Only couplings of one group can interfere, and different J bring different rotation
      // functions.
      if (couplings[k].group != couplings[l].group || couplings[k].state->J == couplings[l].state->J) continue;
      const auto a = shape(k), b = shape(l);
      double d = 0.;
      for (size_t i = 0; i < nBins; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
      // The shapes have the integral 1, so this asks for a difference of more than 2 % of the
      // total in some bin. Nearly equal shapes would leave too small a band to test.
      if (d > 0.02) {
        first = k;
        second = l;
      }
    }
  ASSERT_LT(second, couplings.size());
  std::vector<double> values(layout.size(), 0.);
  values[couplings[first].magnitudeIndex] = 1.;
  const size_t m = couplings[first].magnitudeIndex;
  std::vector<std::vector<double>> cov(layout.size(), std::vector<double>(layout.size(), 0.));
  // Variance 0.01 is the error 0.1 used below. It is the only non-zero element, so the propagation
  // reduces to error = 0.1 * |slope|.
  cov[m][m] = 0.01;
  const auto alone = trueProjections(layout, values, cov, ProjectedAngle::CosOmega, nBins, 100.);
  for (double e : alone.front().error) EXPECT_NEAR(e, 0., 1e-6);
  values[couplings[second].magnitudeIndex] = 0.5;
  const auto both = trueProjections(layout, values, cov, ProjectedAngle::CosOmega, nBins, 100.);
  // against the slope of the shape in r times its error 0.1
  std::vector<double> up = values, down = values;
  // The step 0.001 is ten times the one trueProjections takes at a value of 1, so the slope is an
  // independent estimate.
  up[m] += 0.001;
  down[m] -= 0.001;
  const auto hi = trueProjections(layout, up, {}, ProjectedAngle::CosOmega, nBins, 100.);
  const auto lo = trueProjections(layout, down, {}, ProjectedAngle::CosOmega, nBins, 100.);
  for (size_t i = 0; i < nBins; ++i) {
    // 0.002 is the distance between the two shifted magnitudes.
    const double slope = (hi.front().content[i] - lo.front().content[i]) / 0.002;
    EXPECT_NEAR(both.front().error[i], 0.1 * std::fabs(slope), 1e-3 * both.front().error[i] + 1e-9);
  }
}

// jmax 5 is the upper end of the exact quadrature: a product of two d^5 has degree 10 in the
// cosine, within the degree 11 of six nodes.
INSTANTIATE_TEST_SUITE_P(Jmax, TrueProjectionTest, ::testing::Values(Case{1, 11}, Case{3, 12}, Case{5, 13}),
                         [](const ::testing::TestParamInfo<Case>& i) { return "jmax" + std::to_string(i.param.jmax); });

}  // namespace
