/*
 * Holds one parameter's value, step and optional bounds as plain data that constructors and
 * setters fill and getters read back. Two flags, one per bound, decide whether a stored limit
 * counts, and SetValue consults them before it clamps. Constant and fixed are separate states: the
 * first is chosen at construction, the second can be switched at any time.
 */
#ifndef ROOT_Minuit2_MinuitParameter
#define ROOT_Minuit2_MinuitParameter

#include <string>
#include <utility>

namespace ROOT {
namespace Minuit2 {

/// One external parameter: name, value, error (step), limits and whether it
/// is constant or fixed.
class MinuitParameter {
public:
   MinuitParameter() = default;
   /// constant parameter
   MinuitParameter(unsigned int num, const std::string& name, double val)
      : fNum(num), fValue(val), fError(0.), fConst(true), fName(name) {}
   /// free parameter without limits
   MinuitParameter(unsigned int num, const std::string& name, double val, double err)
      : fNum(num), fValue(val), fError(err), fName(name) {}
   /// free parameter with both limits
   MinuitParameter(unsigned int num, const std::string& name, double val, double err, double min, double max)
      : fNum(num), fValue(val), fError(err), fName(name)
   {
      SetLimits(min, max);
   }

   unsigned int Number() const { return fNum; }
   const std::string& GetName() const { return fName; }
   // The pointer belongs to the stored name, so it must not be used after this object is destroyed
   // or assigned to.
   const char* Name() const { return fName.c_str(); }
   double Value() const { return fValue; }
   double Error() const { return fError; }

   bool IsConst() const { return fConst; }
   bool IsFixed() const { return fFix; }
   bool HasLimits() const { return fLoLimValid || fUpLimValid; }
   bool HasLowerLimit() const { return fLoLimValid; }
   bool HasUpperLimit() const { return fUpLimValid; }
   // Reads 0 when no lower limit is set, so ask HasLowerLimit() first.
   double LowerLimit() const { return fLoLimit; }
   double UpperLimit() const { return fUpLimit; }

   /// The value is kept inside the limits.
   void SetValue(double val)
   {
      // Testing the flag first matters because an absent limit is stored as 0: without it, -3 on
      // an unlimited parameter would become 0. With limits 0 and 10, 12 is stored as 10.
      if (fLoLimValid && val < fLoLimit) val = fLoLimit;
      if (fUpLimValid && val > fUpLimit) val = fUpLimit;
      fValue = val;
   }
   void SetError(double err) { fError = err; }

   /// Limits are taken in either order; equal limits are refused (returns false).
   bool SetLimits(double low, double up)
   {
      // Returns before any write, so earlier limits stay in force.
      if (low == up) return false;
      if (low > up) std::swap(low, up);
      fLoLimit = low;
      fUpLimit = up;
      fLoLimValid = true;
      fUpLimValid = true;
      return true;
   }
   void SetLowerLimit(double low)
   {
      fLoLimit = low;
      fLoLimValid = true;
      // Drops an existing upper limit; a two-sided range needs SetLimits.
      fUpLimValid = false;
      fUpLimit = 0.;
   }
   void SetUpperLimit(double up)
   {
      fUpLimit = up;
      fUpLimValid = true;
      fLoLimValid = false;
      fLoLimit = 0.;
   }
   void RemoveLimits()
   {
      fLoLimValid = fUpLimValid = false;
      fLoLimit = fUpLimit = 0.;
   }
   void Fix() { fFix = true; }
   // Clears only the fixed flag; a constant parameter stays constant.
   void Release() { fFix = false; }

private:
   unsigned int fNum = 0;
   double fValue = 0.;
   double fError = 0.;
   bool fConst = false;
   bool fFix = false;
   double fLoLimit = 0.;
   double fUpLimit = 0.;
   bool fLoLimValid = false;
   bool fUpLimValid = false;
   std::string fName;
};

} // namespace Minuit2
} // namespace ROOT

#endif
