#ifndef OMEGAPI_GRADFITPROFILES_HH
#define OMEGAPI_GRADFITPROFILES_HH

// Profile likelihoods after the fit: of each J^PC fit fraction and of single
// parameters.  Where the likelihood is far from a parabola (a fraction near
// 0, a phase between reflection images) the linear errors mislead; the
// profile shows what the data allow.
//
// A fraction is held fixed by a reparametrisation: the magnitudes of the
// J^PC's couplings are scaled by the one factor s that gives the fraction f,
//
//   s^2 = f I_rest / ((1 - f) I_wave),
//
// with I_wave and I_rest the phase-space integrals of the J^PC's couplings
// and of all others (they do not interfere over the full phase space).  One
// magnitude of the J^PC, the largest, is fixed (the scale it would set is
// s), every other parameter is refitted by Migrad without limits.

#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Minuit2/FCNGradientBase.h"

#include <string>
#include <vector>

// The function at the couplings of par with the fraction of one J^PC set to
// f by the scale s above.
class FixedFractionFcn : public ROOT::Minuit2::FCNBase {
public:
  FixedFractionFcn(const ROOT::Minuit2::FCNBase& fcn, const FitParameterLayout& layout, const std::vector<bool>& wave,
                   double fraction);
  double operator()(const std::vector<double>& par) const override;
  double Up() const override { return _fcn.Up(); }
  // par with the J^PC's magnitudes scaled to the fraction (empty when the
  // J^PC or the rest has no intensity).
  std::vector<double> scaled(const std::vector<double>& par) const;
  // The gradient in par from the function's gradient at scaled(par), by the
  // chain rule through the scale s (ln s = ln rest / 2 - ln wave / 2 + const).
  std::vector<double> gradient(const std::vector<double>& par, const std::vector<double>& atScaled) const;

private:
  const ROOT::Minuit2::FCNBase& _fcn;
  const FitParameterLayout& _layout;
  std::vector<bool> _wave;
  std::vector<double> _integral;  // per coupling, its phase-space integral
  double _fraction;
};

// The same with the likelihood's exact gradient, for Migrad.
class FixedFractionGradientFcn : public ROOT::Minuit2::FCNGradientBase {
public:
  FixedFractionGradientFcn(const FixedFractionFcn& fixed, const ROOT::Minuit2::MOmegaPiFcn& fcn)
      : _fixed(fixed), _fcn(fcn) {}
  double operator()(const std::vector<double>& par) const override { return _fixed(par); }
  double Up() const override { return _fixed.Up(); }
  std::vector<double> Gradient(const std::vector<double>& par) const override;
  bool CheckGradient() const override { return false; }

private:
  const FixedFractionFcn& _fixed;
  const ROOT::Minuit2::MOmegaPiFcn& _fcn;
};

// The profile of each J^PC fraction of `fractions` around the minimum
// (values, errors in layout order, function value fmin): both ends of the
// interval, where the refitted rise is Up within profileEndTolerance Up (kept
// as lowerRise, upperRise), and the points visited.
constexpr double profileEndTolerance = 0.01;
// otherMinima: the minima of other starts, further warm starts of each refit.
std::vector<FractionProfile> fractionProfiles(const ROOT::Minuit2::FCNBase& fcn, const FitParameterLayout& layout,
                                              const std::vector<double>& values, const std::vector<double>& errors,
                                              double fmin, const FitFractions& fractions,
                                              const std::vector<std::vector<double>>& otherMinima = {});

// The profile of a parameter from value - 3 errors to value + 3 errors in
// `points` steps, the others refitted without limits (MnScan::Profile).
ParameterProfile parameterProfile(const ROOT::Minuit2::FCNBase& fcn, const FitParameterLayout& layout,
                                  const std::vector<double>& values, const std::vector<double>& errors, double fmin,
                                  size_t parameter, unsigned int points = 13);

// The contour of parameters px and py at a rise of Up, the others refitted
// without limits (MnContours from the MINOS crossings of both), with
// `points` points.
ParameterContour parameterContour(const ROOT::Minuit2::FCNBase& fcn, const FitParameterLayout& layout,
                                  const std::vector<double>& values, const std::vector<double>& errors, size_t px,
                                  size_t py, unsigned int points = 12);

#endif
