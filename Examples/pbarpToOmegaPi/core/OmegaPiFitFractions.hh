#ifndef OMEGAPI_OMEGAPIFITFRACTIONS_HH
#define OMEGAPI_OMEGAPIFITFRACTIONS_HH

// Fit fractions: the share of each coupling, each J^PC and each coupling
// group in the acceptance-corrected intensity, i.e. the intensity integrated
// over the whole phase space.  With the amplitudes linear in the couplings,
//
//   A = sum_k c_k B_k,   integral of the intensity = sum_g c_g^+ G_g c_g,
//
// with G_g the matrix of phase-space integrals of B_k^* B_l of group g
// (summed over the amplitudes of the group and their mirrors, as in the
// intensity).  The fraction of a set S of couplings is c_S^+ G c_S / I, the
// interference of two disjoint sets S, T is 2 Re(c_S^+ G c_T) / I; over a
// partition of the couplings the fractions and interferences add up to 1.
//
// Errors by linear propagation through the covariance of the fit, with the
// exact derivatives with respect to the magnitudes and phases
// (dc_k/dr_k = e^{i phi_k}, dc_k/dphi_k = i c_k).

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"

#include <complex>
#include <string>
#include <vector>

// The phase-space integrals of B_k^* B_l, per group an n x n matrix (row k,
// column l), for any common normalisation (fractions are ratios).
struct AmplitudeIntegrals {
  std::vector<std::complex<double>> group[3];
  std::string source;  // where they come from, for the report

  std::complex<double> at(CouplingGroup g, size_t k, size_t l) const;
};

// The integrals over the full solid angles of the omega production and of
// its decay, per event of uniform phase space, computed analytically rather
// than from a phase-space sample: they are exact, with no sampling error,
// and cost nothing.  The amplitude depends on the kinematics only through
// D^J_{M lw}(Omega_omega)^* D^1_{lw 1}(Omega_pi)^*: the azimuth of the decay
// makes the decay integral diagonal in the omega helicity lw (1/3 each), the
// production integral at equal M and lw is delta_{JJ'} / (2J + 1), and the
// recoupling from L to lw is orthogonal.  So the matrices are diagonal: over
// the full phase space no two couplings interfere (within the acceptance
// they do).
AmplitudeIntegrals phaseSpaceIntegrals(const FitParameterLayout& layout);

// One fraction or interference with its propagated error.
struct FractionTerm {
  std::string name;   // coupling name, "1--" for a J^PC, group suffix, or "a x b"
  std::string label;  // what a reader sees: "1^{--}", "singlet", ...
  double value = 0.;
  double error = 0.;  // NaN without a covariance
  std::vector<double> gradient;  // d value / d parameter, in layout order
};

// The profile likelihood of one fraction: the fraction held fixed, every
// other direction of the couplings refitted; its interval is where the
// profile has risen by the error definition Up above the minimum.
struct FractionProfile {
  std::string name, label;  // as the fraction's FractionTerm
  double value = 0.;        // at the minimum
  double linearError = 0.;  // the propagated error, for comparison
  double lower = 0., upper = 0.;  // interval ends (fractions)
  // Per side: "" where the rise by Up was found; "boundary" where the
  // fraction reaches 0 or 1 before the profile rises by Up (the end is
  // then that bound); "new minimum" where the refit went below the minimum
  // (the fit had not found the best one); "failed" where the search did not
  // converge (the end is the last point reached).
  std::string lowerFlag, upperFlag;
  double lowerRise = 0., upperRise = 0.;  // the refitted rise of the function at each end
  std::vector<std::pair<double, double>> curve;  // (fraction, rise of the function), by fraction
  int calls = 0;
};

struct FitFractions {
  std::string integralSource;
  double intensity = 0.;  // c^+ G c
  std::vector<FractionTerm> couplings;
  std::vector<FractionTerm> couplingInterferences;  // pairs with a non-vanishing integral
  std::vector<FractionTerm> waves;                  // per J^PC, its couplings of all groups
  std::vector<FractionTerm> waveInterferences;      // pairs of J^PC with a non-vanishing integral
  std::vector<FractionTerm> groups;                 // singlet, triplet M = 0, triplet |M| = 1
  std::vector<FractionProfile> profiles;            // of the J^PC fractions, where computed

  bool empty() const { return couplings.empty(); }
};

// The fractions for parameter values in layout order; covariance in the
// same order (empty: errors NaN).  A vanishing total intensity gives NaN
// fractions.
FitFractions fitFractions(const FitParameterLayout& layout, const AmplitudeIntegrals& integrals,
                          const std::vector<double>& values, const std::vector<std::vector<double>>& covariance);

// "1--" and "1^{--}" for the J^PC of a coupling.
std::string waveName(const JPCLS& state);
std::string waveLabel(const JPCLS& state);

#endif
