#ifndef ROOT_Minuit2_MnPrint
#define ROOT_Minuit2_MnPrint

#include <iosfwd>
#include <string>

namespace ROOT {
namespace Minuit2 {

class FunctionMinimum;
class MnUserParameters;
class MnUserParameterState;
class MnUserCovariance;
struct MinimumState;

/// Print control: level 0 errors only, 1 warnings, 2 per-iteration lines,
/// 3 debug (-1 nothing). Messages go to std::cerr. The global level holds
/// unless an object sets its own: an MnPrint of its own for its messages,
/// or an application's SetPrintLevel for everything it runs (on its
/// thread, for the length of the run).
class MnPrint {
public:
   /// "no level of its own: the global one"
   static constexpr int kGlobal = -1000;

   static int SetGlobalLevel(int level);
   static int GlobalLevel();

   explicit MnPrint(const char* prefix, int level = kGlobal);
   /// Returns the previous level.
   int SetLevel(int level);
   int Level() const;
   void Error(const std::string& what) const;
   void Warn(const std::string& what) const;
   void Info(const std::string& what) const;
   void Debug(const std::string& what) const;

   /// Makes level the one of every message on this thread until destroyed.
   class ScopedLevel {
   public:
      explicit ScopedLevel(int level);
      ~ScopedLevel();
      ScopedLevel(const ScopedLevel&) = delete;
      ScopedLevel& operator=(const ScopedLevel&) = delete;

   private:
      int fPrevious;
   };

   static void Warn(const char* where, const char* what);
   /// Shown at every level but -1.
   static void Error(const char* where, const char* what);
   static void Debug(const char* where, const char* what);
   static void Iteration(int k, double fval, double edm, int ncalls);

private:
   std::string fPrefix;
   int fLevel;
};

std::ostream& operator<<(std::ostream& os, const FunctionMinimum& min);
std::ostream& operator<<(std::ostream& os, const MnUserParameters& par);
std::ostream& operator<<(std::ostream& os, const MnUserParameterState& st);
std::ostream& operator<<(std::ostream& os, const MnUserCovariance& cov);

} // namespace Minuit2
} // namespace ROOT

#endif
