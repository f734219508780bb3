#ifndef ROOT_Minuit2_MnLineSearch
#define ROOT_Minuit2_MnLineSearch

#include "Minuit2/MnFcn.h"
#include "Minuit2/MnMachinePrecision.h"

#include <vector>

namespace ROOT {
namespace Minuit2 {

/// A point (lambda, f) on the search line.
struct MnParabolaPoint {
   double X;
   double Y;
};

/// Parabola y = A x^2 + B x + C through three points.
struct MnParabola {
   double A, B, C;
   static MnParabola Through(const MnParabolaPoint& p1, const MnParabolaPoint& p2, const MnParabolaPoint& p3);
   double Min() const { return -B / (2. * A); }
};

/// Approximate minimum of f(x0 + lambda step) by parabolic interpolation,
/// starting from the full step lambda = 1; returns the best point seen
/// (at most 11 calls).
class MnLineSearch {
public:
   MnParabolaPoint operator()(const MnFcn& fcn, const std::vector<double>& x0, double f0,
                              const std::vector<double>& step, double gdel, const MnMachinePrecision& prec) const;

private:
   mutable std::vector<double> fWork;
};

} // namespace Minuit2
} // namespace ROOT

#endif
