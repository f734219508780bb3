/*
 * Holds a minimisation's current state, history and status flags, and builds the external user
 * state only on demand: changes to the state or to Up mark the cached copy stale.
 */
#include "Minuit2/FunctionMinimum.h"

#include <algorithm>

namespace ROOT {
namespace Minuit2 {

// With up = 1 the goal is 0.002 * 0.1 = 0.0002, unless Eps2 exceeds 0.1.
FunctionMinimum::FunctionMinimum(const MinimumState& seed, const MnUserTransformation& trafo, double up)
   : fSeed(seed), fState(seed), fStates{seed}, fTrafo(trafo), fUp(up), fNFcn(seed.NFcn),
     fEdmGoal(0.002 * std::max(0.1 * up, trafo.Precision().Eps2())) // Migrad's default tolerance
{
}

namespace {

bool SameState(const MinimumState& a, const MinimumState& b)
{
   return a.NFcn == b.NFcn && a.Fval == b.Fval && a.Edm == b.Edm && a.X == b.X &&
          a.Error.Stat == b.Error.Stat && a.Error.Dcovar == b.Error.Dcovar;
}

} // namespace

void FunctionMinimum::AddToHistory(const MinimumState& st) { fStates.push_back(st); }

void FunctionMinimum::Add(const MinimumState& st, Status status)
{
   // Skips a state equal to the last entry, such as the seed added again.
   if (fStates.empty() || !SameState(fStates.back(), st)) fStates.push_back(st);
   fState = st;
   fAboveMaxEdm = status == MnAboveMaxEdm;
   fReachedCallLimit = status == MnReachedCallLimit;
   fUserStateValid = false;
}

void FunctionMinimum::SetState(const MinimumState& st)
{
   fState = st;
   if (!fStates.empty()) fStates.back() = st;
   // Only raises the flag: a limit recorded by Add stays set.
   if (st.Error.HasReachedCallLimit()) fReachedCallLimit = true;
   fUserStateValid = false;
}

void FunctionMinimum::SetErrorDef(double up)
{
   fUp = up;
   fUserStateValid = false;
}

const MnUserParameterState& FunctionMinimum::UserState() const
{
   if (!fUserStateValid) {
      MinimumState st = fState;
      // Only the copy takes fNFcn; fState keeps its own count.
      st.NFcn = fNFcn;
      fUserState = MnUserParameterState(st, fUp, fTrafo);
      fUserStateValid = true;
   }
   return fUserState;
}

} // namespace Minuit2
} // namespace ROOT
