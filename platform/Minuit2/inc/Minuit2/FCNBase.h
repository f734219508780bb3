#ifndef ROOT_Minuit2_FCNBase
#define ROOT_Minuit2_FCNBase

#include <vector>

namespace ROOT {
namespace Minuit2 {

/// The function to minimise: a value for a full vector of external
/// parameters, and the error definition Up (1 for chi2, 0.5 for -ln L).
class FCNBase {
public:
   virtual ~FCNBase() = default;
   virtual double operator()(const std::vector<double>& x) const = 0;
   virtual double ErrorDef() const { return Up(); }
   virtual double Up() const = 0;
   virtual void SetErrorDef(double) {}
};

} // namespace Minuit2
} // namespace ROOT

#endif
