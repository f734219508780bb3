#ifndef ROOT_Minuit2_MnPrint
#define ROOT_Minuit2_MnPrint

#include <iosfwd>

namespace ROOT {
namespace Minuit2 {

class FunctionMinimum;
class MnUserParameters;
class MnUserParameterState;
class MnUserCovariance;
struct MinimumState;

/// Print control: level 0 errors only, 1 warnings, 2 per-iteration lines,
/// 3 debug. Messages go to std::cerr.
class MnPrint {
public:
   static int SetGlobalLevel(int level);
   static int GlobalLevel();
   static void Warn(const char* where, const char* what);
   /// Shown at every level but -1.
   static void Error(const char* where, const char* what);
   static void Debug(const char* where, const char* what);
   static void Iteration(int k, double fval, double edm, int ncalls);
};

std::ostream& operator<<(std::ostream& os, const FunctionMinimum& min);
std::ostream& operator<<(std::ostream& os, const MnUserParameters& par);
std::ostream& operator<<(std::ostream& os, const MnUserParameterState& st);
std::ostream& operator<<(std::ostream& os, const MnUserCovariance& cov);

} // namespace Minuit2
} // namespace ROOT

#endif
