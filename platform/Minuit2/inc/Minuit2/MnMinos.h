#ifndef ROOT_Minuit2_MnMinos
#define ROOT_Minuit2_MnMinos

#include "Minuit2/FCNBase.h"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MinosError.h"
#include "Minuit2/MnCross.h"
#include "Minuit2/MnStrategy.h"

#include <utility>

namespace ROOT {
namespace Minuit2 {

/// Asymmetric errors from the profile of the function: for parameter par,
/// the points below and above the minimum where the function, minimised
/// over all other free parameters, is fmin + Up (Up of the FCN given here;
/// 4 x Up gives two-sigma errors).
///
/// The upper side is searched first. Each side starts one parabolic error
/// away with the other parameters moved along their correlation, then
/// refines the crossing with inner Migrad fits (MnFunctionCross). The
/// function's gradient, if it has one, is not used by the inner fits.
///
/// maxcalls is the call limit of each inner fit; 0 means
/// 2 (n+1) (200 + 100 n + 5 n^2) for n free parameters. toler is the Migrad
/// tolerance (the inner fits use half of it). The minimum must be valid and
/// par free; otherwise no call is made and the error is invalid.
/// The minimum itself is never changed: a side that finds a lower minimum
/// is flagged (LowerNewMin/UpperNewMin), and the caller refits from its state.
/// MnMinos keeps references to fcn and min: both must outlive it.
class MnMinos {
public:
   MnMinos(const FCNBase& fcn, const FunctionMinimum& min, unsigned int stra = 1);
   MnMinos(const FCNBase& fcn, const FunctionMinimum& min, const MnStrategy& stra);

   /// (Lower(), Upper()) of Minos(par).
   std::pair<double, double> operator()(unsigned int par, unsigned int maxcalls = 0, double toler = 0.1) const;
   /// Both sides, upper first.
   MinosError Minos(unsigned int par, unsigned int maxcalls = 0, double toler = 0.1) const;

   /// One side only: the signed distance to the crossing.
   double Lower(unsigned int par, unsigned int maxcalls = 0, double toler = 0.1) const;
   double Upper(unsigned int par, unsigned int maxcalls = 0, double toler = 0.1) const;

   /// The crossing search of one side.
   MnCross Loval(unsigned int par, unsigned int maxcalls = 0, double toler = 0.1) const;
   MnCross Upval(unsigned int par, unsigned int maxcalls = 0, double toler = 0.1) const;

   const MnStrategy& Strategy() const { return fStrategy; }

private:
   MnCross FindCrossValue(int dir, unsigned int par, unsigned int maxcalls, double toler) const;

   const FCNBase& fFCN;
   const FunctionMinimum& fMinimum;
   MnStrategy fStrategy;
};

} // namespace Minuit2
} // namespace ROOT

#endif
