#ifndef ROOT_Minuit2_GradientCalculator
#define ROOT_Minuit2_GradientCalculator

#include "Minuit2/MinimumState.h"
#include "Minuit2/MnFcn.h"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserTransformation.h"

#include <vector>

namespace ROOT {
namespace Minuit2 {

/// Gradient guess from the user steps alone, without function calls: the
/// step in internal units d gives g2 = 2 Up / d^2, gstep = d / 10, g = 2 Up / d.
FunctionGradient InitialGradient(const MnUserTransformation& trafo, const std::vector<double>& x, double up);

/// First derivatives at a new point of the minimisation.
class GradientCalculator {
public:
   virtual ~GradientCalculator() = default;
   /// The gradient at x, where f(x) = f0; grad holds the previous triple on entry.
   virtual void operator()(const std::vector<double>& x, double f0, FunctionGradient& grad) const = 0;
};

/// Two-point (central) numerical gradient with step tuning per parameter.
class Numerical2PGradientCalculator : public GradientCalculator {
public:
   Numerical2PGradientCalculator(const MnFcn& fcn, const MnStrategy& strategy) : fFcn(fcn), fStrategy(strategy) {}

   /// Refines grad (the previous triple) in place at x, where f(x) = f0.
   void operator()(const std::vector<double>& x, double f0, FunctionGradient& grad) const override;

private:
   const MnFcn& fFcn;
   const MnStrategy& fStrategy;
};

} // namespace Minuit2
} // namespace ROOT

#endif
