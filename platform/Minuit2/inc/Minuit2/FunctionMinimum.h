#ifndef ROOT_Minuit2_FunctionMinimum
#define ROOT_Minuit2_FunctionMinimum

#include "Minuit2/MinimumState.h"
#include "Minuit2/MnUserParameterState.h"
#include "Minuit2/MnUserTransformation.h"

#include <cmath>
#include <vector>

namespace ROOT {
namespace Minuit2 {

/// Result of a minimisation: the last state and the reasons it may be invalid.
class FunctionMinimum {
public:
   enum Status { MnValid, MnReachedCallLimit, MnAboveMaxEdm };

   FunctionMinimum(const MinimumState& seed, const MnUserTransformation& trafo, double up);

   /// Makes st the last state and sets (or, with MnValid, clears) the flags;
   /// st joins the history unless it is the state already last there.
   void Add(const MinimumState& st, Status status = MnValid);
   /// Appends an intermediate state (an iteration) to the history only.
   void AddToHistory(const MinimumState& st);
   /// Replaces the last state without touching the flags.
   void SetState(const MinimumState& st);
   void SetNFcn(int nfcn) { fNFcn = nfcn; }
   void SetErrorDef(double up);
   /// The edm that counts as converged (0.002 max(tolerance Up, eps2));
   /// a later Hesse judges its new edm against ten times this.
   void SetEdmGoal(double goal) { fEdmGoal = goal; }
   double EdmGoal() const { return fEdmGoal; }

   /// A function value or EDM that is not finite (a NaN likelihood) is never
   /// a valid minimum.
   bool IsValid() const
   {
      return fState.IsValid() && !fAboveMaxEdm && !fReachedCallLimit && HasFiniteValue();
   }
   bool HasFiniteValue() const { return std::isfinite(fState.Fval) && std::isfinite(fState.Edm); }
   bool HasValidParameters() const { return !fState.X.empty() || fTrafo.VariableParameters() == 0; }
   bool HasValidCovariance() const { return fState.Error.IsValid(); }
   bool HasAccurateCovar() const { return fState.Error.IsAccurate(); }
   bool IsAccurate() const { return HasAccurateCovar(); }
   bool HasPosDefCovar() const { return fState.Error.IsPosDef(); }
   bool HasMadePosDefCovar() const { return fState.Error.IsMadePosDef(); }
   bool HesseFailed() const { return fState.Error.HesseFailed(); }
   bool HasCovariance() const { return fState.Error.IsAvailable(); }
   bool IsAboveMaxEdm() const { return fAboveMaxEdm; }
   bool HasReachedCallLimit() const { return fReachedCallLimit; }

   double Fval() const { return fState.Fval; }
   double Edm() const { return fState.Edm; }
   /// All calls of the minimisation that made this minimum.
   int NFcn() const { return fNFcn; }
   double Up() const { return fUp; }
   double ErrorDef() const { return fUp; }

   const MnUserParameterState& UserState() const;
   const MnUserParameters& UserParameters() const { return UserState().Parameters(); }
   const MnUserCovariance& UserCovariance() const { return UserState().Covariance(); }

   const MinimumState& State() const { return fState; }
   const MinimumState& Seed() const { return fSeed; }
   /// The history: the seed, the state after every iteration and after
   /// every Hesse, in order (internal coordinates).
   const std::vector<MinimumState>& States() const { return fStates; }
   const MnUserTransformation& Trafo() const { return fTrafo; }

private:
   MinimumState fSeed;
   MinimumState fState;
   std::vector<MinimumState> fStates;
   MnUserTransformation fTrafo;
   double fUp;
   int fNFcn;
   double fEdmGoal;
   bool fAboveMaxEdm = false;
   bool fReachedCallLimit = false;
   mutable bool fUserStateValid = false;
   mutable MnUserParameterState fUserState;
};

class FCNBase;
class MnStrategy;

/// The minimum iminuit makes of a user state before a Hesse of parameters
/// that no Migrad has minimised: the seed of a Migrad there (its value,
/// numerical gradient and edm, after the line searches along negative
/// curvature), with as last state the seed's point without any derivatives.
/// A Hesse of it starts every step at its floor, 8 eps2 (|x| + eps2), and
/// lets it grow by at most ten a cycle until two second derivatives agree,
/// as iminuit's hesse() does; a Hesse of the user state itself starts from
/// the steps of a numerical gradient.
FunctionMinimum SeedMinimum(const FCNBase& fcn, const MnUserParameterState& st, const MnStrategy& strategy,
                            double edmGoal);

} // namespace Minuit2
} // namespace ROOT

#include "Minuit2/MnPrint.h"

#endif
