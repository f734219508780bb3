/*
 * Simulates how a detector sees the five photons of an omega pi0 event and reconstructs the event
 * from the smeared photons. decayToPhotons puts the photons in a fixed order, measure drops lost
 * events and smears the survivors, and reconstruct ranks the pairings by raw mass, fits the best
 * few and keeps the smallest chi^2. detect chains the last two and passes on the stage where an
 * event was lost. The detector object is set up once by its constructor and only read by its const
 * methods; the random generator belongs to the caller and advances with use, so the order of draws
 * matters for reproducible samples.
 */
#include "Utils/RandomBits.hh"
#include "Utils/MathUtils.hh"
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiDetector.hh"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
using math::pi;
const double degree = pi / 180.;

// Rough widths of the raw mass peaks, only to rank the assignments.
const double rankSigmaPi0 = 0.010;
const double rankSigmaOmega = 0.020;
// In units of the score, a sum of three squared mass deviations: with a best score of 2,
// assignments above 27 are not fitted.
const double rankScoreMargin = 25.;

// Minkowski product with the energy in component 0, so dot4(p, p) is the mass squared.
double dot4(const FourMomentum& a, const FourMomentum& b) {
  return a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
}

FourMomentum sum(const FourMomentum& a, const FourMomentum& b) {
  return FourMomentum{a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}

// Solves S x = r for a symmetric positive definite n x n matrix (row-major,
// overwritten by its Cholesky factor).  False if S is not positive definite.
template <int n>
bool choleskySolve(double (&S)[n][n], double (&r)[n]) {
  // Factorises S = L L^T column by column. Only the lower triangle is read and overwritten; the
  // upper one keeps its old values.
  for (int j = 0; j < n; ++j) {
    double d = S[j][j];
    for (int k = 0; k < j; ++k) d -= S[j][k] * S[j][k];
    // Written as a negation so that a NaN pivot is refused as well.
    if (!(d > 0.)) return false;
    S[j][j] = std::sqrt(d);
    for (int i = j + 1; i < n; ++i) {
      double v = S[i][j];
      for (int k = 0; k < j; ++k) v -= S[i][k] * S[j][k];
      S[i][j] = v / S[j][j];
    }
  }
  // Forward substitution L y = r, with y stored over r.
  for (int i = 0; i < n; ++i) {
    double v = r[i];
    for (int k = 0; k < i; ++k) v -= S[i][k] * r[k];
    r[i] = v / S[i][i];
  }
  // Back substitution L^T x = y; S[k][i] with k > i reads the transpose from the lower triangle.
  for (int i = n - 1; i >= 0; --i) {
    double v = r[i];
    for (int k = i + 1; k < n; ++k) v -= S[k][i] * r[k];
    r[i] = v / S[i][i];
  }
  return true;
}

// One way to share out photons 0 to 4: a, b form the recoil pi0, c, d the pi0 of the omega, and e
// is the radiative photon. A smaller score is better.
struct Assignment {
  int a, b, c, d, e;
  double score;
};
}  // namespace

const char* detectorStageName(DetectorStage stage) {
  switch (stage) {
    case DetectorStage::Geometry: return "photon outside 12-168 deg";
    case DetectorStage::Threshold: return "photon below energy threshold";
    case DetectorStage::Merged: return "two showers merged";
    case DetectorStage::Fit: return "no converged 7C fit";
    case DetectorStage::ConfidenceLevel: return "7C fit confidence level below cut";
    case DetectorStage::Accepted: return "accepted";
    default: return "?";
  }
}

namespace {
// Gaussians in pairs from one polar Box-Muller draw each.
template <size_t n>
void fillGaussians(std::mt19937_64& rng, std::array<double, n>& g) {
  for (size_t i = 0; i < n; i += 2) {
    double u, v, s;
    // Points outside the unit circle would spoil the Gaussian shape, and s = 0 would divide by
    // zero below. About 21% of the draws are repeated, so the count of random numbers used varies
    // from call to call.
    do {
      u = 2. * randombits::uniform53(rng) - 1.;
      v = 2. * randombits::uniform53(rng) - 1.;
      s = u * u + v * v;
    } while (!(s > 0. && s < 1.));
    const double f = std::sqrt(-2. * std::log(s) / s);
    g[i] = u * f;
    // For odd n the last partner is dropped: n = 15 takes eight pairs.
    if (i + 1 < n) g[i + 1] = v * f;
  }
}
}  // namespace

FivePhotons decayToPhotons(const OmegaPiTrueEvent& event, std::mt19937_64& rng) {
  FivePhotons photons;
  for (int k = 0; k < 2; ++k) {
    const FourMomentum& pi0 = k == 0 ? event.pi0Recoil : event.pi0FromOmega;
    // Flat in cos(theta), not in theta, which is what makes the decay isotropic.
    const double cosTheta = 2. * randombits::uniform53(rng) - 1.;
    const double phi = 2. * pi * randombits::uniform53(rng) - pi;
    twoBodyDecay(pi0, 0., 0., cosTheta, phi, photons[2 * k], photons[2 * k + 1]);
  }
  photons[4] = event.gamma;
  return photons;
}

// Closed form for seven degrees of freedom. For chi2 = 7 the erfc term gives 0.008 and the second
// term 0.421, together 0.429.
double chi2Probability7(double chi2) {
  if (chi2 <= 0.) return 1.;
  const double x = chi2;
  return std::erfc(std::sqrt(x / 2.)) +
         std::sqrt(2. * x / pi) * std::exp(-x / 2.) * (1. + x / 3. + x * x / 15.);
}

// A photon is massless, so its energy is also the length of its momentum.
FourMomentum photonFourMomentum(const MeasuredPhoton& g) {
  const double st = std::sin(g.theta);
  return FourMomentum{g.E, g.E * st * std::cos(g.phi), g.E * st * std::sin(g.phi), g.E * std::cos(g.theta)};
}

OmegaPiDetector::OmegaPiDetector(double pbarMomMeV, const DetectorModel& model, const OmegaPiMasses& masses)
    : _initial(OmegaPiPhaseSpace(pbarMomMeV, false, 0.05, masses).initialState()),
      _model(model),
      _omegaMass(masses.omega),
      _pi0Mass(masses.pi0),
      _cosMinOpening(std::cos(model.minOpeningDeg * degree)) {
  // chi^2 value of the confidence-level cut, by bisection.
  double lo = 0., hi = 1000.;
  // The probability falls with chi^2, so a value still above the level moves the lower edge up. A
  // level of 0.10 ends at about 12.02.
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (chi2Probability7(mid) > model.minConfidenceLevel ? lo : hi) = mid;
  }
  // A level of zero or below means no cut, expressed by a bound no real fit reaches.
  _chi2Cut = model.minConfidenceLevel > 0. ? hi : 1e300;
}

// With a resolution of 0.025, 1 GeV gives 25 MeV and 0.0625 GeV gives 3.1 MeV. The floor of 1 MeV
// keeps the root and the division defined for tiny or negative energies.
double OmegaPiDetector::sigmaEnergy(double E) const {
  const double e = std::max(E, 1e-3);
  return _model.energyResolution * e / std::sqrt(std::sqrt(e));  // E (E/GeV)^(-1/4)
}

// Geometry and merging are decided on the true directions before any random number is drawn; only
// the threshold uses the smeared energy. When Threshold is returned, `measured` is only partly
// filled.
DetectorStage OmegaPiDetector::measure(const FivePhotons& photons, std::mt19937_64& rng,
                                       FiveMeasuredPhotons& measured) const {
  // The cosine falls with the angle, so the smallest angle gives the upper limit.
  const double cosMax = std::cos(_model.thetaMinDeg * degree), cosMin = std::cos(_model.thetaMaxDeg * degree);
  std::array<std::array<double, 3>, 5> dir;
  for (int i = 0; i < 5; ++i) {
    const FourMomentum& p = photons[i];
    const double r = std::sqrt(p[1] * p[1] + p[2] * p[2] + p[3] * p[3]);
    const double c = p[3] / r;
    if (!(c < cosMax && c > cosMin)) return DetectorStage::Geometry;
    dir[i] = {p[1] / r, p[2] / r, c};
  }
  for (int i = 0; i < 5; ++i)
    for (int j = i + 1; j < 5; ++j)
      if (dir[i][0] * dir[j][0] + dir[i][1] * dir[j][1] + dir[i][2] * dir[j][2] > _cosMinOpening)
        return DetectorStage::Merged;
  // All fifteen numbers are drawn before the threshold test, so the random sequence does not
  // depend on which photon fails it.
  std::array<double, 15> g;
  fillGaussians(rng, g);
  for (int i = 0; i < 5; ++i) {
    const FourMomentum& p = photons[i];
    const double E = p[0];
    const double theta = std::acos(dir[i][2]);
    const double phi = std::atan2(p[2], p[1]);
    measured[i].E = E + sigmaEnergy(E) * g[3 * i];
    measured[i].theta = theta + _model.angleResolution * g[3 * i + 1];
    // The angle may leave the range of -pi to pi. It is not wrapped because later code uses its
    // sine and cosine or its distance from this same measured value.
    measured[i].phi = phi + _model.angleResolution * g[3 * i + 2];
    if (!(measured[i].E > _model.energyThreshold)) return DetectorStage::Threshold;
  }
  return DetectorStage::Accepted;
}

// Minimises sum (x - x0)^2 / V over the 15 measured quantities under 7 constraints, by repeated
// linearisation with Lagrange multipliers. Check `converged` before using the result: the early
// returns leave `fitted` unfilled.
KinFitResult OmegaPiDetector::fit(const FiveMeasuredPhotons& measured, int a, int b, int c, int d, int e,
                                  double giveUpChi2) const {
  const int nc = 7, nx = 15;
  double x0[nx], x[nx], V[nx];
  for (int i = 0; i < 5; ++i) {
    x0[3 * i] = measured[i].E;
    x0[3 * i + 1] = measured[i].theta;
    x0[3 * i + 2] = measured[i].phi;
    // The variances come from the measured energies and stay fixed during the iterations, so chi^2
    // keeps one meaning throughout.
    const double sE = sigmaEnergy(measured[i].E);
    V[3 * i] = sE * sE;
    V[3 * i + 1] = V[3 * i + 2] = _model.angleResolution * _model.angleResolution;
  }
  std::copy(x0, x0 + nx, x);
  // Mass constraints: the photon set of each one and the mass squared.
  int inSet[5][3] = {};  // inSet[photon][k]: photon belongs to the set of constraint 4 + k
  // Photons c and d count in two constraints, the pi0 mass and the omega mass.
  inSet[a][0] = inSet[b][0] = 1;
  inSet[c][1] = inSet[d][1] = 1;
  inSet[c][2] = inSet[d][2] = inSet[e][2] = 1;
  const double massSq[3] = {_pi0Mass * _pi0Mass, _pi0Mass * _pi0Mass, _omegaMass * _omegaMass};

  KinFitResult result;
  double chi2Previous = -1.;
  for (int iteration = 0; iteration < 10; ++iteration) {
    FourMomentum p[5], dp[5][3];
    for (int i = 0; i < 5; ++i) {
      const double E = x[3 * i], st = std::sin(x[3 * i + 1]), ct = std::cos(x[3 * i + 1]);
      const double sp = std::sin(x[3 * i + 2]), cp = std::cos(x[3 * i + 2]);
      p[i] = FourMomentum{E, E * st * cp, E * st * sp, E * ct};
      // Derivatives of the four-vector with respect to E, theta and phi, in the order of x.
      dp[i][0] = FourMomentum{1., st * cp, st * sp, ct};
      dp[i][1] = FourMomentum{0., E * ct * cp, E * ct * sp, -E * st};
      dp[i][2] = FourMomentum{0., -E * st * sp, E * st * cp, 0.};
    }
    FourMomentum P[3] = {sum(p[a], p[b]), sum(p[c], p[d]), sum(sum(p[c], p[d]), p[e])};
    double f[nc];
    for (int k = 0; k < 4; ++k) f[k] = p[0][k] + p[1][k] + p[2][k] + p[3][k] + p[4][k] - _initial[k];
    for (int k = 0; k < 3; ++k) f[4 + k] = dot4(P[k], P[k]) - massSq[k];

    double maxResidual = 0.;
    for (int k = 0; k < nc; ++k) maxResidual = std::max(maxResidual, std::fabs(f[k]));
    // Tests the point reached by the previous step: the constraints must hold there and chi^2 must
    // have settled. Either alone could stop too early.
    if (iteration > 0 && maxResidual < 1e-11 && std::fabs(result.chi2 - chi2Previous) < 1e-7 * (1. + result.chi2)) {
      result.converged = true;
      break;
    }
    // A wrong assignment lands far above the cut after one step: no need
    // to follow it to convergence.
    if (iteration > 0 && result.chi2 > giveUpChi2) return result;

    double B[nc][nx];
    for (int i = 0; i < 5; ++i)
      for (int q = 0; q < 3; ++q) {
        const int col = 3 * i + q;
        for (int k = 0; k < 4; ++k) B[k][col] = dp[i][q][k];
        // The derivative of P^2 is 2 P.dP, and a photon outside the set does not move P.
        for (int k = 0; k < 3; ++k) B[4 + k][col] = inSet[i][k] ? 2. * dot4(P[k], dp[i][q]) : 0.;
      }
    double r[nc];
    for (int k = 0; k < nc; ++k) {
      double v = f[k];
      // Moves the linearised constraints back to the measured point x0, so that the step below is
      // the whole shift from the measurement and not an increment.
      for (int col = 0; col < nx; ++col) v += B[k][col] * (x0[col] - x[col]);
      r[k] = v;
    }
    double S[nc][nc];
    for (int k = 0; k < nc; ++k)
      for (int l = 0; l <= k; ++l) {
        // S = B V B^T, the covariance of the constraints; V is diagonal, hence the single sum.
        double v = 0.;
        for (int col = 0; col < nx; ++col) v += B[k][col] * V[col] * B[l][col];
        S[k][l] = S[l][k] = v;
      }
    if (!choleskySolve<nc>(S, r)) return result;
    chi2Previous = result.chi2;
    double chi2 = 0.;
    for (int col = 0; col < nx; ++col) {
      double v = 0.;
      for (int k = 0; k < nc; ++k) v += B[k][col] * r[k];
      // The solved r holds the multipliers, and V B^T r is the shift away from the measurement.
      const double shift = V[col] * v;
      x[col] = x0[col] - shift;
      chi2 += shift * shift / V[col];
    }
    // A photon energy that is not positive has no physical meaning; the negated test also stops on
    // NaN.
    for (int i = 0; i < 5; ++i)
      if (!(x[3 * i] > 0.)) return result;
    result.chi2 = chi2;
  }
  for (int i = 0; i < 5; ++i) result.fitted[i] = MeasuredPhoton{x[3 * i], x[3 * i + 1], x[3 * i + 2]};
  return result;
}

// `reco` is written only once the event has passed the confidence cut, so a lost event leaves it
// unchanged.
DetectorStage OmegaPiDetector::reconstruct(const FiveMeasuredPhotons& measured, OmegaPiRecoEvent& reco) const {
  FourMomentum p[5];
  for (int i = 0; i < 5; ++i) p[i] = photonFourMomentum(measured[i]);
  double s[5][5];
  // For massless photons the squared pair mass is 2 p_i.p_j, and the squared mass of three photons
  // is the sum of their pairs. The diagonal is neither set nor read.
  for (int i = 0; i < 5; ++i)
    for (int j = i + 1; j < 5; ++j) s[i][j] = s[j][i] = 2. * dot4(p[i], p[j]);

  // The 30 assignments, ranked by their raw masses.
  Assignment all[30];
  int n = 0;
  // Five choices of the radiative photon, three pairings of the rest and two roles for the pairs
  // make 30. For e = 1 the rest is 0, 2, 3, 4; the second pairing is (0 3)(2 4), and swap makes (2
  // 4) the recoil pi0.
  for (int e = 0; e < 5; ++e) {
    int rest[4], m = 0;
    for (int i = 0; i < 5; ++i)
      if (i != e) rest[m++] = i;
    const int pairings[3][4] = {{rest[0], rest[1], rest[2], rest[3]},
                                {rest[0], rest[2], rest[1], rest[3]},
                                {rest[0], rest[3], rest[1], rest[2]}};
    for (const auto& pr : pairings)
      for (int swap = 0; swap < 2; ++swap) {
        Assignment h;
        h.a = swap ? pr[2] : pr[0];
        h.b = swap ? pr[3] : pr[1];
        h.c = swap ? pr[0] : pr[2];
        h.d = swap ? pr[1] : pr[3];
        h.e = e;
        const double mRec = std::sqrt(std::max(0., s[h.a][h.b]));
        const double mPi = std::sqrt(std::max(0., s[h.c][h.d]));
        const double mOmega = std::sqrt(std::max(0., s[h.c][h.d] + s[h.c][h.e] + s[h.d][h.e]));
        const double dr = (mRec - _pi0Mass) / rankSigmaPi0, dp = (mPi - _pi0Mass) / rankSigmaPi0;
        const double dw = (mOmega - _omegaMass) / rankSigmaOmega;
        // A pi0 mass off by 20 MeV adds 4, as does an omega mass off by 40 MeV.
        h.score = dr * dr + dp * dp + dw * dw;
        all[n++] = h;
      }
  }
  // At least one assignment is fitted and at most the 30 that exist, whatever the option says.
  const int nFit = std::max(1, std::min(_model.fittedHypotheses, 30));
  std::partial_sort(all, all + nFit, all + 30,
                    [](const Assignment& x, const Assignment& y) { return x.score < y.score; });

  int best = -1;
  KinFitResult bestFit;
  // Well above the cut, since chi^2 can still fall in later iterations. A cut of 12.02 gives 48.1,
  // so the floor of 60 applies.
  const double giveUp = std::max(4. * _chi2Cut, 60.);
  for (int h = 0; h < nFit; ++h) {
    // Assignments whose raw masses are much worse than the best one's
    // practically never win the fit.
    if (h > 0 && all[h].score > all[0].score + rankScoreMargin) break;
    // Once a fit has converged, rivals are dropped sooner: after a best chi^2 of 5 the limit is
    // 35.
    const double limit = best < 0 ? giveUp : std::min(giveUp, bestFit.chi2 + 30.);
    KinFitResult r = fit(measured, all[h].a, all[h].b, all[h].c, all[h].d, all[h].e, limit);
    if (r.converged && (best < 0 || r.chi2 < bestFit.chi2)) {
      best = h;
      bestFit = r;
    }
  }
  if (best < 0) return DetectorStage::Fit;
  if (bestFit.chi2 > _chi2Cut) return DetectorStage::ConfidenceLevel;

  const Assignment& h = all[best];
  FourMomentum q[5];
  for (int i = 0; i < 5; ++i) q[i] = photonFourMomentum(bestFit.fitted[i]);
  reco.pi0Recoil = sum(q[h.a], q[h.b]);
  reco.pi0FromOmega = sum(q[h.c], q[h.d]);
  reco.omega = sum(reco.pi0FromOmega, q[h.e]);
  reco.chi2 = bestFit.chi2;
  // The order within a pair is irrelevant. With e = 4 and the recoil pair 0, 1, the other pair can
  // only be 2, 3; exchanging the two pi0 counts as wrong.
  reco.rightAssignment = h.e == 4 && std::min(h.a, h.b) == 0 && std::max(h.a, h.b) == 1;
  return DetectorStage::Accepted;
}

DetectorStage OmegaPiDetector::detect(const FivePhotons& photons, std::mt19937_64& rng, OmegaPiRecoEvent& reco) const {
  FiveMeasuredPhotons measured;
  const DetectorStage stage = measure(photons, rng, measured);
  if (stage != DetectorStage::Accepted) return stage;
  return reconstruct(measured, reco);
}

std::string OmegaPiDetector::describe() const {
  // Energies and angles are converted to MeV, percent and mrad for display; snprintf cuts off text
  // that would exceed the buffer.
  char text[1024];
  std::snprintf(text, sizeof text,
                "photons accepted for %.0f deg < theta < %.0f deg and measured E > %.0f MeV; events with two "
                "photons closer than %.0f deg are lost (merged showers); smearing sigma_E = %.1f%% E (E/GeV)^-1/4, "
                "sigma_theta = sigma_phi = %.0f mrad; reconstruction: the %d of the 30 pi0 (pi0 gamma) assignments "
                "with the best raw masses get a 7C kinematic fit (energy-momentum, m(pi0) = %.4f GeV twice, "
                "m(omega) = %.5f GeV), the best fit is kept if its confidence level exceeds %.3g",
                _model.thetaMinDeg, _model.thetaMaxDeg, _model.energyThreshold * 1000., _model.minOpeningDeg,
                _model.energyResolution * 100., _model.angleResolution * 1000., _model.fittedHypotheses, _pi0Mass,
                _omegaMass, _model.minConfidenceLevel);
  return text;
}
