/*
 * Keeps two views of the parameters in step: the external list with all of them, and the internal
 * vector with one entry per variable parameter, in the same order. InternalPosition translates
 * from the first to the second. The covariance matrices also have one row per variable parameter,
 * so a change of the variable set or of the limits has to reduce or drop them. The modifying
 * methods therefore change fParameters first where the new internal value depends on it, and then
 * update the internal side.
 */
#include "Minuit2/MnUserParameterState.h"
#include "Minuit2/MinimumState.h"

#include "MnCovarianceSqueeze.h"

#include <cmath>

namespace ROOT {
namespace Minuit2 {

MnUserParameterState::MnUserParameterState(const MnUserParameters& par)
   : fValid(true), fParameters(par), fIntParameters(MnUserTransformation(par).InitialInternal())
{
}

MnUserParameterState::MnUserParameterState(const std::vector<double>& par, const std::vector<double>& err)
   : MnUserParameterState(MnUserParameters(par, err))
{
}

MnUserParameterState::MnUserParameterState(const MnUserParameters& par, const MnUserCovariance& cov)
   : MnUserParameterState(par)
{
   const unsigned int n = VariableParameters();
   // A matrix of the wrong size is ignored, which leaves a state with parameters but no
   // covariance.
   if (cov.Nrow() != n) return;
   // V = C / (2 J_i J_j), with Up taken as 1 as Minuit does for a user matrix
   const MnUserTransformation trafo(par);
   std::vector<double> jac(n);
   for (unsigned int i = 0; i < n; ++i) {
      // The derivative of a limited parameter can vanish at a limit; 1 replaces it because the
      // loop below divides by it.
      const double d = trafo.DInt2Ext(i, fIntParameters[i]);
      jac[i] = d != 0. ? d : 1.;
   }
   fCovariance = cov;
   fIntCovariance = MnUserCovariance(n);
   for (unsigned int i = 0; i < n; ++i)
      for (unsigned int j = i; j < n; ++j) fIntCovariance.Set(i, j, 0.5 * cov(i, j) / (jac[i] * jac[j]));
   fCovarianceValid = true;
   // The same status the constructor from a minimum gives to a valid matrix that is neither
   // accurate nor made positive definite.
   fCovStatus = 1;
}

namespace {


} // namespace

MnUserParameterState::MnUserParameterState(const MinimumState& st, double up, const MnUserTransformation& trafo)
   : fValid(st.IsValid()), fFVal(st.Fval), fEDM(st.Edm), fNFcn(static_cast<unsigned int>(st.NFcn)),
     fPrecision(trafo.Precision()), fParameters(trafo.Parameters()), fIntParameters(st.X)
{
   const bool matrixValid = st.Error.IsValid();
   for (unsigned int i = 0; i < st.Size(); ++i) {
      const unsigned int e = trafo.ExtOfInt(i);
      MinuitParameter& p = fParameters.At(e);
      p.SetValue(trafo.Int2ext(i, st.X[i]));
      // V = 0.5 with Up = 1 gives sigma 1. Without a valid matrix the internal error is taken as
      // 0.
      const double sigma = matrixValid ? std::sqrt(2. * up * st.Error.InvHessian(i, i)) : 0.;
      p.SetError(trafo.Int2extError(i, st.X[i], sigma));
      // As in Minuit, a limited parameter starts the next minimisation from
      // its external value mapped back, not from the internal value it came
      // from: a value within the precision of a limit moves inside it.
      if (p.HasLowerLimit() && p.HasUpperLimit()) {
         double v = p.Value();
         // Written as a negation so that NaN is caught too; it ends in the upper branch. For
         // limits 0 and 10 and error 0.5, a value of 0 is mapped from 0.05. This uses the error
         // set just above, and p keeps its external value; only the internal one moves.
         if (!(v > p.LowerLimit() && v < p.UpperLimit()))
            v = v <= p.LowerLimit() ? p.LowerLimit() + 0.1 * p.Error() : p.UpperLimit() - 0.1 * p.Error();
         fIntParameters[i] = trafo.Ext2int(e, v);
      } else if (p.HasLimits()) {
         double v = p.Value();
         // With one limit only the side that exists can be violated, so each is tested by itself.
         if (p.HasLowerLimit() && v <= p.LowerLimit()) v = p.LowerLimit() + 0.1 * p.Error();
         if (p.HasUpperLimit() && v >= p.UpperLimit()) v = p.UpperLimit() - 0.1 * p.Error();
         fIntParameters[i] = trafo.Ext2int(e, v);
      }
   }
   // Without a matrix the status and its flags keep their defaults.
   if (!st.Error.IsAvailable()) return;
   fPosDefCovar = st.Error.IsPosDef();
   fMadePosDefCovar = st.Error.IsMadePosDef();
   fHesseFailed = st.Error.HesseFailed();
   // The first match counts: an accurate matrix gets 3 even if it was also made positive definite.
   if (st.Error.IsAccurate())
      fCovStatus = 3;
   else if (st.Error.IsMadePosDef())
      fCovStatus = 2;
   else if (st.Error.IsValid())
      fCovStatus = 1;
   else
      fCovStatus = 0;
   // Comes after the status, so that an invalid matrix is still reported as such though its
   // numbers aren't copied.
   if (!matrixValid) return;
   fCovariance = trafo.Int2extCovariance(st.X, st.Error.InvHessian);
   // The external matrix carries the factor 2 * Up, while the internal one below stays the plain
   // inverse Hessian.
   fCovariance.Scale(2. * up);
   const unsigned int n = st.Size();
   fIntCovariance = MnUserCovariance(n);
   for (unsigned int i = 0; i < n; ++i)
      for (unsigned int j = i; j < n; ++j) fIntCovariance.Set(i, j, st.Error.InvHessian(i, j));
   fCovarianceValid = true;
}

// Counts the variable parameters before e: with parameter 1 of three fixed, parameter 2 is at
// position 1. For a fixed e the result is the place where it would be inserted, which Release
// uses.
unsigned int MnUserParameterState::InternalPosition(unsigned int e) const
{
   unsigned int k = 0;
   for (unsigned int i = 0; i < e; ++i) {
      const auto& p = fParameters.Parameter(i);
      if (!p.IsFixed() && !p.IsConst()) ++k;
   }
   return k;
}

// Status -1 means no matrix at all, as distinct from 0 for one that is there but invalid.
void MnUserParameterState::DropCovariance()
{
   fCovarianceValid = false;
   fCovStatus = -1;
   fPosDefCovar = fMadePosDefCovar = fHesseFailed = false;
   fCovariance = MnUserCovariance();
   fIntCovariance = MnUserCovariance();
}

// Reads the value and limits from fParameters, so these must be updated first. Fixed and constant
// parameters have no internal entry to refresh.
void MnUserParameterState::ResetInternalFromExternal(unsigned int e)
{
   const auto& p = fParameters.Parameter(e);
   if (p.IsFixed() || p.IsConst()) return;
   fIntParameters[InternalPosition(e)] = Trafo().Ext2int(e, p.Value());
}

void MnUserParameterState::Add(const std::string& name, double val, double err)
{
   // A refused name returns before anything changes, so both views still agree.
   if (!fParameters.Add(name, val, err)) return;
   // Without limits the internal value equals the external one, so no transformation is needed.
   fIntParameters.push_back(val);
   DropCovariance();
   fValid = true;
}

void MnUserParameterState::Add(const std::string& name, double val, double err, double low, double up)
{
   if (!fParameters.Add(name, val, err, low, up)) return;
   // The parameter must already be in the list, as its limits define the mapping; Size() - 1 is
   // its index.
   fIntParameters.push_back(Trafo().Ext2int(fParameters.Size() - 1, val));
   DropCovariance();
   fValid = true;
}

void MnUserParameterState::Add(const std::string& name, double val)
{
   // A constant takes no internal entry and no matrix row, so the covariance can stay.
   fParameters.Add(name, val);
   fValid = true;
}

void MnUserParameterState::Fix(unsigned int e)
{
   const auto& p = fParameters.Parameter(e);
   if (p.IsFixed() || p.IsConst()) return;
   const unsigned int k = InternalPosition(e);
   fIntParameters.erase(fIntParameters.begin() + k);
   // The rest of the matrix is still of use, so both are reduced by the same position k that was
   // erased above.
   if (fCovarianceValid) {
      fCovariance = SqueezeCovariance(fCovariance, k);
      fIntCovariance = SqueezeCovariance(fIntCovariance, k);
   }
   fParameters.Fix(e);
}

void MnUserParameterState::Release(unsigned int e)
{
   const auto& p = fParameters.Parameter(e);
   if (!p.IsFixed() || p.IsConst()) return;
   fParameters.Release(e);
   const unsigned int k = InternalPosition(e);
   // Inserted, not appended, to keep the order of the external list. The matrix has no row for the
   // parameter, so it is dropped.
   fIntParameters.insert(fIntParameters.begin() + k, Trafo().Ext2int(e, p.Value()));
   DropCovariance();
}

// Keeps the covariance, as the set of variable parameters and their limits don't change.
void MnUserParameterState::SetValue(unsigned int e, double val)
{
   fParameters.SetValue(e, val);
   ResetInternalFromExternal(e);
}

void MnUserParameterState::SetError(unsigned int e, double err) { fParameters.SetError(e, err); }

void MnUserParameterState::SetLimits(unsigned int e, double low, double up)
{
   fParameters.SetLimits(e, low, up);
   const auto& p = fParameters.Parameter(e);
   // The internal value depends on the limits as well as on the value, so it is computed again
   // although the value is the same. A fixed parameter gets its entry in Release.
   if (!p.IsFixed() && !p.IsConst()) {
      // a value on or outside the new limits starts a tenth of its error inside
      double v = p.Value();
      if (!(v > p.LowerLimit() && v < p.UpperLimit()))
         v = v <= p.LowerLimit() ? p.LowerLimit() + 0.1 * p.Error() : p.UpperLimit() - 0.1 * p.Error();
      fIntParameters[InternalPosition(e)] = Trafo().Ext2int(e, v);
   }
   // The matrix belonged to the mapping with the old limits.
   DropCovariance();
}

void MnUserParameterState::SetUpperLimit(unsigned int e, double up)
{
   fParameters.SetUpperLimit(e, up);
   ResetInternalFromExternal(e);
   DropCovariance();
}

void MnUserParameterState::SetLowerLimit(unsigned int e, double low)
{
   fParameters.SetLowerLimit(e, low);
   ResetInternalFromExternal(e);
   DropCovariance();
}

void MnUserParameterState::RemoveLimits(unsigned int e)
{
   fParameters.RemoveLimits(e);
   ResetInternalFromExternal(e);
   DropCovariance();
}

} // namespace Minuit2
} // namespace ROOT
