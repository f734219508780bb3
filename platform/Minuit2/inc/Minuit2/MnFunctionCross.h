#ifndef ROOT_Minuit2_MnFunctionCross
#define ROOT_Minuit2_MnFunctionCross

#include "Minuit2/FCNBase.h"
#include "Minuit2/MnCross.h"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserParameterState.h"

#include <vector>

namespace ROOT {
namespace Minuit2 {

/// Finds where the profile of the function, minimised over all other free
/// parameters, crosses fval + Up along a line of one fixed parameter.
///
/// The parameter (fixed in the given state) is moved to pmid + a * pdir and
/// the others are re-minimised by Migrad (strategy one lower than the
/// given one, tolerance toler / 2) for a sequence of a: a parabola through
/// fval and the first point, secant steps, then parabolas through three
/// points bracketing the crossing, until a is known to 0.01 (relative above
/// 1) and f to 0.01 Up, or 16 points were spent. Each inner fit starts from
/// the previous result. The scan stops early at the parameter's limit, at
/// a lower minimum than fval, at the call limit maxcalls (per inner fit) or
/// when an inner fit fails.
class MnFunctionCross {
public:
   MnFunctionCross(const FCNBase& fcn, const MnUserParameterState& state, double fval, const MnStrategy& stra)
      : fFCN(fcn), fState(state), fFval(fval), fStrategy(stra)
   {
   }

   /// par, pmid and pdir have one element (the scanned parameter).
   MnCross operator()(const std::vector<unsigned int>& par, const std::vector<double>& pmid,
                      const std::vector<double>& pdir, double toler, unsigned int maxcalls) const;

private:
   const FCNBase& fFCN;
   MnUserParameterState fState;
   double fFval;
   MnStrategy fStrategy;
};

} // namespace Minuit2
} // namespace ROOT

#endif
