#ifndef OMEGAPI_MOMEGAPIGRADIENTFCN_HH
#define OMEGAPI_MOMEGAPIGRADIENTFCN_HH

// The likelihood with its exact gradient for Migrad.  Minuit2 takes a
// user gradient only from an FCNGradientBase (the static type MnMigrad is
// built on decides); where this Minuit2 has none, the object is a plain
// FCNBase and Migrad differentiates numerically, as without -gradient.

#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"

#if __has_include("Minuit2/FCNGradientBase.h")
#include "Minuit2/FCNGradientBase.h"
#define OMEGAPI_MINUIT_HAS_USER_GRADIENT 1
#else
#include "Minuit2/FCNBase.h"
#define OMEGAPI_MINUIT_HAS_USER_GRADIENT 0
#endif

#include <vector>

namespace ROOT {
namespace Minuit2 {

#if OMEGAPI_MINUIT_HAS_USER_GRADIENT
typedef FCNGradientBase MOmegaPiGradientFcnBase;
#else
typedef FCNBase MOmegaPiGradientFcnBase;
#endif

class MOmegaPiGradientFcn : public MOmegaPiGradientFcnBase {
public:
  // Shares the function's likelihood and layout; fcn must outlive this.
  explicit MOmegaPiGradientFcn(const MOmegaPiFcn& fcn) : _fcn(fcn) {}

  // True when Migrad takes the gradient from Gradient().
  static constexpr bool analyticGradient() { return OMEGAPI_MINUIT_HAS_USER_GRADIENT != 0; }

  double operator()(const std::vector<double>& par) const override { return _fcn(par); }
  double Up() const override { return _fcn.Up(); }
  std::vector<double> Gradient(const std::vector<double>& par) const
#if OMEGAPI_MINUIT_HAS_USER_GRADIENT
      override
#endif
  {
    return _fcn.Gradient(par);
  }
  // The gradient is exact (its test compares it with finite differences of
  // the literal sums), so Minuit need not check it numerically.
  bool CheckGradient() const
#if OMEGAPI_MINUIT_HAS_USER_GRADIENT
      override
#endif
  {
    return false;
  }

  const MOmegaPiFcn& fcn() const { return _fcn; }

private:
  const MOmegaPiFcn& _fcn;
};

}  // namespace Minuit2
}  // namespace ROOT

#endif
