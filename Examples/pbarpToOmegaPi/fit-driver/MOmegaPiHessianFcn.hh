#ifndef OMEGAPI_MOMEGAPIHESSIANFCN_HH
#define OMEGAPI_MOMEGAPIHESSIANFCN_HH

// The likelihood with its exact gradient and Hessian for Newton's
// minimiser (MnNewton): value, gradient and Hessian come from one pass over
// the data and count as one evaluation (one "current LH = " line).

#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Minuit2/FCNHessianBase.h"

#include <vector>

namespace ROOT {
namespace Minuit2 {

class MOmegaPiHessianFcn : public FCNHessianBase {
public:
  // Shares the function's likelihood and layout; fcn must outlive this.
  explicit MOmegaPiHessianFcn(const MOmegaPiFcn& fcn) : _fcn(fcn) {}

  double operator()(const std::vector<double>& par) const override { return _fcn(par); }
  double Up() const override { return _fcn.Up(); }
  std::vector<double> Gradient(const std::vector<double>& par) const override { return _fcn.Gradient(par); }
  bool CheckGradient() const override { return false; }
  void ValueGradientHessian(const std::vector<double>& par, double& f, std::vector<double>& gradient,
                            std::vector<double>& hessian) const override {
    f = _fcn.valueGradientAndHessian(par, gradient, hessian);
  }

  void ValueAndGradient(const std::vector<double>& par, double& f, std::vector<double>& gradient) const override {
    f = _fcn.valueAndGradient(par, gradient);
  }

  const MOmegaPiFcn& fcn() const { return _fcn; }

private:
  const MOmegaPiFcn& _fcn;
};

}  // namespace Minuit2
}  // namespace ROOT

#endif
