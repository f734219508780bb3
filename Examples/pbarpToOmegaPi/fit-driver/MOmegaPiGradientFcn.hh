#ifndef OMEGAPI_MOMEGAPIGRADIENTFCN_HH
#define OMEGAPI_MOMEGAPIGRADIENTFCN_HH

// The likelihood with its exact gradient for Migrad.  Minuit2 takes a
// user gradient only from an FCNGradientBase (the static type MnMigrad is
// built on decides), so gradfit -gradient hands Migrad this object instead
// of the plain MOmegaPiFcn.

#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Minuit2/FCNGradientBase.h"

#include <vector>

namespace ROOT {
namespace Minuit2 {

class MOmegaPiGradientFcn : public FCNGradientBase {
public:
  // Shares the function's likelihood and layout; fcn must outlive this.
  explicit MOmegaPiGradientFcn(const MOmegaPiFcn& fcn) : _fcn(fcn) {}

  double operator()(const std::vector<double>& par) const override { return _fcn(par); }
  double Up() const override { return _fcn.Up(); }
  std::vector<double> Gradient(const std::vector<double>& par) const override {
    return _fcn.Gradient(par);
  }
  // The gradient is exact (its test compares it with finite differences of
  // the literal sums), so Minuit need not check it numerically.
  bool CheckGradient() const override { return false; }

  const MOmegaPiFcn& fcn() const { return _fcn; }

private:
  const MOmegaPiFcn& _fcn;
};

}  // namespace Minuit2
}  // namespace ROOT

#endif
