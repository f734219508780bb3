#ifndef ROOT_Minuit2_FCNHessianBase
#define ROOT_Minuit2_FCNHessianBase

#include "Minuit2/FCNGradientBase.h"

#include <vector>

namespace ROOT {
namespace Minuit2 {

/// A function to minimise with its exact first and second derivatives.
///
/// ValueGradientHessian(x) receives the same full external vector as
/// operator() and returns the value, one derivative per external parameter
/// and the matrix of second derivatives (row-major, NParameters() squared),
/// all with respect to the external values, fixed parameters included. A
/// function whose derivatives come from one pass over its data does all
/// three at once: MnNewton counts such a call as one evaluation.
class FCNHessianBase : public FCNGradientBase {
public:
   ~FCNHessianBase() override = default;

   virtual void ValueGradientHessian(const std::vector<double>& x, double& f, std::vector<double>& grad,
                                     std::vector<double>& hessian) const = 0;

   /// The value and the gradient; a function that has both from one pass
   /// overrides this (MnNewton counts it as one evaluation either way).
   virtual void ValueAndGradient(const std::vector<double>& x, double& f, std::vector<double>& grad) const
   {
      f = (*this)(x);
      grad = Gradient(x);
   }
};

} // namespace Minuit2
} // namespace ROOT

#endif
