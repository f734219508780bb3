#ifndef ROOT_Minuit2_FCNGradientBase
#define ROOT_Minuit2_FCNGradientBase

#include "Minuit2/FCNBase.h"

#include <vector>

namespace ROOT {
namespace Minuit2 {

/// A function to minimise that also returns its exact first derivatives.
///
/// Gradient(x) receives the same full external vector as operator()
/// (fixed and constant parameters at their stored values) and returns one
/// derivative per external parameter, fixed ones included, with respect to
/// the external values. The minimiser maps it to internal coordinates
/// through the limit transformations itself.
///
/// Pass the object to MnMigrad as an FCNGradientBase to use the derivatives:
/// the static type at construction selects the path, so the same object
/// passed as a plain FCNBase is minimised with numerical derivatives.
/// Migrad then calls Gradient once per iteration instead of 2n or more
/// function calls. The seed, HESSE and the inner fits of MINOS keep their
/// numerical derivatives; NFcn counts function calls only.
class FCNGradientBase : public FCNBase {
public:
   ~FCNGradientBase() override = default;

   /// df/dp_e at the external point x, one entry per external parameter.
   virtual std::vector<double> Gradient(const std::vector<double>& x) const = 0;

   /// When true, MnMigrad compares Gradient with central differences at the
   /// start point and warns for every parameter where they disagree beyond
   /// the accuracy of the numerical estimate. The fit goes on with the user
   /// gradient either way. The check costs 2 to 12 function calls per free
   /// parameter; return false to skip it.
   virtual bool CheckGradient() const { return true; }
};

} // namespace Minuit2
} // namespace ROOT

#endif
