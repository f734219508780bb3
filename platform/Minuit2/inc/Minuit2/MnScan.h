#ifndef ROOT_Minuit2_MnScan
#define ROOT_Minuit2_MnScan

#include "Minuit2/FCNBase.h"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnApplication.h"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserParameterState.h"

#include <utility>
#include <vector>

namespace ROOT {
namespace Minuit2 {

/// One point of a profile: the parameter fixed at x, the others refitted.
struct MnProfilePoint {
   double x = 0.;
   double fval = 0.;
   bool valid = false; // the inner Migrad's minimum is valid
   unsigned int nfcn = 0;
   MnUserParameterState state; // the refitted parameters at this point
};

/// The function along one parameter around a state: Scan keeps the other
/// parameters at their values, Profile refits them at every point (the
/// profile likelihood). The points are `npoints` equal steps from low to
/// high; low = high = 0 means the value +- 2 errors, cut at the limits.
/// As a minimiser, operator() scans every free parameter in turn over 41
/// such points, each from the lowest point so far, and returns that point
/// (its errors the state's; no covariance): a coarse start for Migrad.
class MnScan : public MnApplication {
public:
   MnScan(const FCNBase& fcn, const MnUserParameterState& state, const MnStrategy& stra = MnStrategy(1));
   MnScan(const FCNBase& fcn, const FunctionMinimum& min, const MnStrategy& stra = MnStrategy(1));

   /// (x, f) with every other parameter at its value.
   std::vector<std::pair<double, double>> Scan(unsigned int par, unsigned int npoints = 41, double low = 0.,
                                                double high = 0.) const;

   /// At every x an independent Migrad from the state (with its covariance
   /// where it has one) with par fixed at x.
   std::vector<MnProfilePoint> Profile(unsigned int par, unsigned int npoints = 30, double low = 0.,
                                       double high = 0., unsigned int maxcalls = 0, double toler = 0.1) const;

   /// The points of Scan and Profile.
   std::vector<double> Points(unsigned int par, unsigned int npoints, double low, double high) const;

   using MnApplication::operator();

protected:
   FunctionMinimum Minimize(unsigned int maxfcn, double tolerance) override;
};

} // namespace Minuit2
} // namespace ROOT

#endif
