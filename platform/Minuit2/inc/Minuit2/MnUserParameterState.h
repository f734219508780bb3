#ifndef ROOT_Minuit2_MnUserParameterState
#define ROOT_Minuit2_MnUserParameterState

#include "Minuit2/MnGlobalCorrelationCoeff.h"
#include "Minuit2/MnMachinePrecision.h"
#include "Minuit2/MnUserCovariance.h"
#include "Minuit2/MnUserParameters.h"
#include "Minuit2/MnUserTransformation.h"

#include <string>
#include <vector>

namespace ROOT {
namespace Minuit2 {

struct MinimumState;

/// External parameters with (optionally) their covariance, the function
/// value, edm and call count: what a fit starts from and what it returns.
/// It also keeps the internal parameter values and the internal matrix V
/// so that a new Migrad continues where the last one stopped; as in Minuit,
/// a limited parameter's internal value is its external value mapped back.
class MnUserParameterState {
public:
   MnUserParameterState() = default;
   explicit MnUserParameterState(const MnUserParameters& par);
   MnUserParameterState(const std::vector<double>& par, const std::vector<double>& err);
   /// Parameters with an external covariance of the free parameters.
   MnUserParameterState(const MnUserParameters& par, const MnUserCovariance& cov);
   /// The result of a minimisation step.
   MnUserParameterState(const MinimumState& st, double up, const MnUserTransformation& trafo);

   const MnUserParameters& Parameters() const { return fParameters; }
   const std::vector<MinuitParameter>& MinuitParameters() const { return fParameters.Parameters(); }
   const MinuitParameter& Parameter(unsigned int i) const { return fParameters.Parameter(i); }
   std::vector<double> Params() const { return fParameters.Params(); }
   std::vector<double> Errors() const { return fParameters.Errors(); }
   unsigned int VariableParameters() const { return static_cast<unsigned int>(fIntParameters.size()); }

   /// External covariance of the free parameters (row = internal index).
   const MnUserCovariance& Covariance() const { return fCovariance; }
   bool HasCovariance() const { return fCovarianceValid; }
   /// -1 no matrix, 0 not valid, 1 valid, 2 forced positive-definite, 3 accurate.
   int CovarianceStatus() const { return fCovStatus; }
   /// How the matrix came about, as FunctionMinimum reports it: positive-
   /// definite as computed; forced positive-definite; Hesse failed (no second
   /// derivative along some parameter); accurate (positive-definite from Hesse
   /// or a converged Migrad, CovarianceStatus() 3).
   bool HasPosDefCovar() const { return fPosDefCovar; }
   bool HasMadePosDefCovar() const { return fMadePosDefCovar; }
   bool HesseFailed() const { return fHesseFailed; }
   bool HasAccurateCovar() const { return fCovStatus == 3; }
   bool IsAccurate() const { return HasAccurateCovar(); }

   bool IsValid() const { return fValid; }
   double Fval() const { return fFVal; }
   double Edm() const { return fEDM; }
   unsigned int NFcn() const { return fNFcn; }

   const std::vector<double>& IntParameters() const { return fIntParameters; }
   /// Migrad's internal matrix V (inverse Hessian in internal coordinates).
   const MnUserCovariance& IntCovariance() const { return fIntCovariance; }
   /// The transformation of these parameters, with this state's precision.
   MnUserTransformation Trafo() const
   {
      MnUserTransformation t(fParameters);
      t.SetPrecision(fPrecision.Eps());
      return t;
   }

   // the transformation of the free parameters (internal index i)
   unsigned int ExtOfInt(unsigned int internal) const { return Trafo().ExtOfInt(internal); }
   /// Internal index of a free external parameter, -1 if it is fixed or constant.
   int IntOfExt(unsigned int ext) const { return Trafo().IntOfExt(ext); }
   double Int2ext(unsigned int internal, double v) const { return Trafo().Int2ext(internal, v); }
   double Ext2int(unsigned int ext, double p) const { return Trafo().Ext2int(ext, p); }
   double Int2extError(unsigned int internal, double v, double err) const
   {
      return Trafo().Int2extError(internal, v, err);
   }
   /// The relative precision of the function that minimisations from this
   /// state assume (steps, convergence): the machine's unless set.
   const MnMachinePrecision& Precision() const { return fPrecision; }
   void SetPrecision(double eps) { fPrecision.SetPrecision(eps); }

   /// Global correlation coefficients of the free parameters (invalid
   /// without a covariance).
   MnGlobalCorrelationCoeff GlobalCC() const
   {
      return fCovarianceValid ? MnGlobalCorrelationCoeff(fCovariance) : MnGlobalCorrelationCoeff();
   }

   // building and editing
   void Add(const std::string& name, double val, double err);
   void Add(const std::string& name, double val, double err, double low, double up);
   void Add(const std::string& name, double val);

   /// Fixes e at its value. A valid covariance becomes that of the other
   /// parameters with e held fixed (inverse of the Hessian without e),
   /// not the sub-matrix.
   void Fix(unsigned int e);
   void Release(unsigned int e);
   void SetValue(unsigned int e, double val);
   void SetError(unsigned int e, double err);
   void SetLimits(unsigned int e, double low, double up);
   void SetUpperLimit(unsigned int e, double up);
   void SetLowerLimit(unsigned int e, double low);
   void RemoveLimits(unsigned int e);
   double Value(unsigned int e) const { return fParameters.Value(e); }
   double Error(unsigned int e) const { return fParameters.Error(e); }

   void Fix(const std::string& name) { Fix(Index(name)); }
   void Release(const std::string& name) { Release(Index(name)); }
   void SetValue(const std::string& name, double val) { SetValue(Index(name), val); }
   void SetError(const std::string& name, double err) { SetError(Index(name), err); }
   void SetLimits(const std::string& name, double low, double up) { SetLimits(Index(name), low, up); }
   void SetUpperLimit(const std::string& name, double up) { SetUpperLimit(Index(name), up); }
   void SetLowerLimit(const std::string& name, double low) { SetLowerLimit(Index(name), low); }
   void RemoveLimits(const std::string& name) { RemoveLimits(Index(name)); }
   double Value(const std::string& name) const { return Value(Index(name)); }
   double Error(const std::string& name) const { return Error(Index(name)); }

   unsigned int Index(const std::string& name) const { return fParameters.Index(name); }
   const std::string& GetName(unsigned int e) const { return fParameters.GetName(e); }
   const char* Name(unsigned int e) const { return fParameters.Name(e); }

private:
   /// Internal index of external parameter e if it were free (free parameters before it).
   unsigned int InternalPosition(unsigned int e) const;
   void DropCovariance();
   void ResetInternalFromExternal(unsigned int e);

   bool fValid = false;
   bool fCovarianceValid = false;
   int fCovStatus = -1;
   bool fPosDefCovar = false;
   bool fMadePosDefCovar = false;
   bool fHesseFailed = false;
   double fFVal = 0.;
   double fEDM = 0.;
   unsigned int fNFcn = 0;
   MnMachinePrecision fPrecision;
   MnUserParameters fParameters;
   MnUserCovariance fCovariance;
   std::vector<double> fIntParameters;
   MnUserCovariance fIntCovariance;
};

} // namespace Minuit2
} // namespace ROOT

#endif
