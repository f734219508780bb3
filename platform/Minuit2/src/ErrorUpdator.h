#ifndef ROOT_Minuit2_ErrorUpdator
#define ROOT_Minuit2_ErrorUpdator

#include "Minuit2/MinimumState.h"
#include "Minuit2/MnMachinePrecision.h"

#include <vector>

namespace ROOT {
namespace Minuit2 {

/// Davidon (DFP with the BFGS correction when dx.dg > dg.V.dg) update of the
/// inverse Hessian, in place and O(n^2); dcovar tracks the relative change.
class DavidonErrorUpdator {
public:
   /// err holds V0 and dcovar0 on entry and V1, dcovar1 on return.
   void Update(MinimumError& err, const std::vector<double>& x0, const std::vector<double>& g0,
               const std::vector<double>& x1, const std::vector<double>& g1) const;

private:
   mutable std::vector<double> fDx, fDg, fVg, fNu;
};

/// Forces a matrix positive-definite: diagonal shift if a diagonal element is
/// not positive, then a diagonal scale-up if the smallest eigenvalue of the
/// correlation form is too small (status MadePosDef).
MinimumError MnPosDef(const MinimumError& e, const MnMachinePrecision& prec);

/// edm = 1/2 g^T V g
double EstimateEdm(const std::vector<double>& g, const MnSymMatrix& v);

} // namespace Minuit2
} // namespace ROOT

#endif
