#ifndef ROOT_Minuit2_MnCross
#define ROOT_Minuit2_MnCross

#include "Minuit2/MnUserParameterState.h"

namespace ROOT {
namespace Minuit2 {

/// Where a profile crossed fmin + Up along one scan direction, and how the
/// search ended.
///
/// Value() is the crossing parameter a of the scan: the parameter sits at
/// start + a * step there (MnFunctionCross). State() is the user state of
/// the last inner fit near the crossing (the scanned parameter fixed), or
/// the start state when the search failed before a usable fit.
///
/// A search that stopped at a parameter limit below fmin + Up counts as
/// valid (the error extends to the limit); one stopped by the call limit or
/// by a lower minimum does not.
class MnCross {
public:
   class CrossParLimit {};
   class CrossFcnLimit {};
   class CrossNewMin {};

   MnCross() = default;
   explicit MnCross(unsigned int nfcn) : fNFcn(nfcn) {}
   /// failed search
   MnCross(const MnUserParameterState& state, unsigned int nfcn) : fState(state), fNFcn(nfcn) {}
   /// crossing found at aopt
   MnCross(double aopt, const MnUserParameterState& state, unsigned int nfcn)
      : fValue(aopt), fState(state), fNFcn(nfcn), fValid(true)
   {
   }
   MnCross(const MnUserParameterState& state, unsigned int nfcn, CrossParLimit)
      : fState(state), fNFcn(nfcn), fValid(true), fLimset(true)
   {
   }
   MnCross(const MnUserParameterState& state, unsigned int nfcn, CrossFcnLimit)
      : fState(state), fNFcn(nfcn), fMaxFcn(true)
   {
   }
   MnCross(const MnUserParameterState& state, unsigned int nfcn, CrossNewMin)
      : fState(state), fNFcn(nfcn), fNewMin(true)
   {
   }

   double Value() const { return fValue; }
   const MnUserParameterState& State() const { return fState; }
   bool IsValid() const { return fValid; }
   bool AtLimit() const { return fLimset; }
   bool AtMaxFcn() const { return fMaxFcn; }
   bool NewMinimum() const { return fNewMin; }
   /// Function calls of all inner fits of this search.
   unsigned int NFcn() const { return fNFcn; }

private:
   double fValue = 0.;
   MnUserParameterState fState;
   unsigned int fNFcn = 0;
   bool fValid = false;
   bool fLimset = false;
   bool fMaxFcn = false;
   bool fNewMin = false;
};

} // namespace Minuit2
} // namespace ROOT

#endif
