/*
 * Keeps the external parameters in one vector, where the position of an entry is the index that
 * callers use. The integer setters edit an entry through At, and the overloads taking a name first
 * turn it into that index through Index, so both routes end at the same MinuitParameter.
 * MnUserTransformation and MnUserParameterState are built from this list, and the transformation
 * holds its own parameter vector, so later edits here do not reach one that already exists.
 */
#ifndef ROOT_Minuit2_MnUserParameters
#define ROOT_Minuit2_MnUserParameters

#include "Minuit2/MinuitParameter.h"

#include <string>
#include <vector>

namespace ROOT {
namespace Minuit2 {

/// The ordered list of external parameters a fit starts from.
class MnUserParameters {
public:
   MnUserParameters() = default;
   MnUserParameters(const std::vector<double>& values, const std::vector<double>& errors);
   // Takes the list as it is; names are not compared here, whereas Add refuses one that is taken.
   explicit MnUserParameters(const std::vector<MinuitParameter>& pars) : fParameters(pars) {}

   /// Free parameter without limits. Returns false if the name is taken.
   bool Add(const std::string& name, double val, double err);
   /// Free parameter with lower and upper limit.
   bool Add(const std::string& name, double val, double err, double low, double up);
   /// Constant parameter.
   bool Add(const std::string& name, double val);

   // Length of the whole external list, whatever the state of its entries, so it is not the
   // dimension of the internal vector, which covers free parameters only.
   unsigned int Size() const { return static_cast<unsigned int>(fParameters.size()); }
   unsigned int VariableParameters() const;

   const std::vector<MinuitParameter>& Parameters() const { return fParameters; }
   // Throws std::out_of_range when i >= Size(), as At does, so the inline integer getters and
   // setters are range checked as well. The reference points into the vector and does not survive
   // a reallocation when a parameter is added.
   const MinuitParameter& Parameter(unsigned int i) const { return fParameters.at(i); }

   std::vector<double> Params() const;
   std::vector<double> Errors() const;

   void Fix(unsigned int i) { At(i).Fix(); }
   void Release(unsigned int i);
   void SetValue(unsigned int i, double val) { At(i).SetValue(val); }
   void SetError(unsigned int i, double err) { At(i).SetError(err); }
   void SetLimits(unsigned int i, double low, double up) { At(i).SetLimits(low, up); }
   void SetUpperLimit(unsigned int i, double up) { At(i).SetUpperLimit(up); }
   void SetLowerLimit(unsigned int i, double low) { At(i).SetLowerLimit(low); }
   void RemoveLimits(unsigned int i) { At(i).RemoveLimits(); }
   double Value(unsigned int i) const { return Parameter(i).Value(); }
   double Error(unsigned int i) const { return Parameter(i).Error(); }

   // The lookup runs before the edit, so an unknown name throws with the list untouched.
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

   /// Index of a named parameter; throws std::out_of_range if unknown.
   unsigned int Index(const std::string& name) const;
   bool HasParameter(const std::string& name) const;
   const std::string& GetName(unsigned int i) const { return Parameter(i).GetName(); }
   const char* Name(unsigned int i) const { return Parameter(i).Name(); }

   /// Direct access for the parameter state (no clamping of values).
   MinuitParameter& At(unsigned int i) { return fParameters.at(i); }

private:

   // Reordering or erasing entries would change the meaning of every index already handed out.
   std::vector<MinuitParameter> fParameters;
};

} // namespace Minuit2
} // namespace ROOT

#endif
