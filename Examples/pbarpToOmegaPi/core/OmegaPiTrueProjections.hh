#ifndef OMEGAPI_OMEGAPITRUEPROJECTIONS_HH
#define OMEGAPI_OMEGAPITRUEPROJECTIONS_HH

// The fitted intensity projected onto one decay angle over the full phase
// space: what a detector without holes would see.  The projections are
// analytic in the angles, with every other angle integrated out:
//
//   cos theta_omega:  the decay solid angle makes the omega helicities
//     incoherent (1/3 each) and the azimuth of the omega drops out (all
//     terms of one amplitude share M), so
//       p(x) = sum_blocks w C^2 / 6 sum_lw |sum_k c_k f_k(lw) d^{J_k}_{M lw}(x)|^2;
//     couplings of different J interfere bin by bin but not in the integral.
//   cos theta_pi:  the production solid angle gives delta_{JJ'} / (2J + 1)
//     and delta_{lw lw'}, and
//       p(x) = sum_blocks w C^2 / 2 sum_lw d^1_{lw lg}(x)^2 sum_J |sum_{k of J} c_k f_k(lw)|^2 / (2J + 1);
//   the Treiman-Yang angle phi: the decay polar angle keeps the interference
//     of the omega helicities +1 and -1 (int d^1_{1 lg} d^1_{-1 lg} != 0 for
//     both photon helicities), a term in cos 2 phi and sin 2 phi whose size is
//     set by the production integrals of d^J_{M 1} d^{J'}_{M -1}: couplings of
//     different J interfere in it (OmegaPiTrueProjections.cc).
//
// with f_k(lw) = sqrt(3) sqrt(2L + 1) <L 0; 1 lw | J lw>, C = <1 0; 1 lg | 1 lg>
// and the blocks of the intensity (singlet and triplet M = 0 with weight 2,
// triplet M = +1 and M = -1 with weight 1, each at both photon helicities).
// The densities are per unit of the cosine (or radian), averaged over the other angles,
// so that a projection integrates to c^+ G c of phaseSpaceIntegrals
// (OmegaPiFitFractions.hh).  A bin holds the exact integral of the density
// over the bin (Gauss-Legendre, exact for the polynomials of jmax <= 5).

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"

#include <string>
#include <vector>

enum class ProjectedAngle { CosOmega, CosPi0, TreimanYang };

// The integrals of the density of the couplings marked in `members` (all
// when empty) over nBins equal bins of the cosine from -1 to 1 (of the
// Treiman-Yang angle from -pi to pi); values in layout order.
std::vector<double> trueProjection(const FitParameterLayout& layout, const std::vector<double>& values,
                                   ProjectedAngle angle, size_t nBins, const std::vector<bool>& members = {});

// trueProjection (all couplings) of each of several parameter vectors, the
// bin integrals of the layout made once for all of them.
std::vector<std::vector<double>> trueProjectionsOf(const FitParameterLayout& layout,
                                                   const std::vector<std::vector<double>>& valueSets,
                                                   ProjectedAngle angle, size_t nBins);

// One projected histogram: contents and the error band of the fit.
struct ProjectedHistogram {
  std::string key;    // "" for the whole fit, waveKey-like suffix for a J^PC, "interference"
  std::string label;  // "1^{--}", ...
  std::vector<double> content;
  std::vector<double> error;  // propagated through the covariance; empty without one
};

// The fit over the full phase space, its J^PC alone and their interference
// (fit minus the sum of the J^PC), normalised so that the fit has the
// integral `norm`.  The errors are those of the normalised shape, by linear
// propagation through the covariance (parameter layout order).
std::vector<ProjectedHistogram> trueProjections(const FitParameterLayout& layout, const std::vector<double>& values,
                                                const std::vector<std::vector<double>>& covariance,
                                                ProjectedAngle angle, size_t nBins, double norm);

#endif
