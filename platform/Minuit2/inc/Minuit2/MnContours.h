#ifndef ROOT_Minuit2_MnContours
#define ROOT_Minuit2_MnContours

#include "Minuit2/ContoursError.h"
#include "Minuit2/FCNBase.h"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnStrategy.h"

#include <utility>
#include <vector>

namespace ROOT {
namespace Minuit2 {

/// The contour of two parameters where the function, minimised over all
/// other parameters, is the minimum plus Up. It starts from the four MINOS
/// crossings of both parameters and fills the widest gap between
/// neighbouring points (in units of the MINOS widths) with the crossing
/// on the normal of that gap, until it has npoints points: outwards from
/// the gap's midpoint, or inwards where the midpoint lies outside (the
/// concave side of a curved contour). Parts cut by a parameter limit
/// follow the limit. Each profile fit starts from the nearest point found.
/// The contour is valid only if every gap it tried was refined and its
/// sides do not cross.
class MnContours {
public:
   MnContours(const FCNBase& fcn, const FunctionMinimum& min, unsigned int stra = 1);
   MnContours(const FCNBase& fcn, const FunctionMinimum& min, const MnStrategy& stra);

   std::vector<std::pair<double, double>> operator()(unsigned int px, unsigned int py,
                                                     unsigned int npoints = 20) const;
   ContoursError Contour(unsigned int px, unsigned int py, unsigned int npoints = 20) const;

   const MnStrategy& Strategy() const { return fStrategy; }

private:
   const FCNBase& fFCN;
   const FunctionMinimum& fMinimum;
   MnStrategy fStrategy;
};

} // namespace Minuit2
} // namespace ROOT

#endif
