/*
 * Writes diagnostics to std::cerr, filtered by an integer level, and formats parameters,
 * covariance matrices, states and minima as text through stream operators. The level is resolved
 * from narrow to wide: an instance's own level, then the one a ScopedLevel has set on this thread,
 * then the process-wide one. The value kGlobal at either of the first two stages means "ask the
 * next one". The static functions have no instance and start at the thread's level. The stream
 * operators share the table and matrix helpers, which alter the stream's formatting, so a
 * FlagsSaver in the calling operator puts it back.
 */
#include "Minuit2/MnPrint.h"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnUserCovariance.h"
#include "Minuit2/MnUserParameterState.h"
#include "Minuit2/MnUserParameters.h"

#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace ROOT {
namespace Minuit2 {

namespace {

// Last resort when neither the instance nor the thread has a level. At the initial 0 errors are
// printed, but warnings, which need 1, are not.
int gPrintLevel = 0;
// the level of the application running on this thread, if it set one
thread_local int tApplicationLevel = MnPrint::kGlobal;

// With a thread level of 3 and a global level of 0 this gives 3; once the thread is back at
// kGlobal it gives 0. kGlobal is therefore a marker and can't serve as a real level.
int EffectiveLevel() { return tApplicationLevel != MnPrint::kGlobal ? tApplicationLevel : gPrintLevel; }

const char* YesNo(bool b) { return b ? "yes" : "NO"; }

// The order of the tests decides the label: a fixed parameter that also has limits is shown as
// "fixed", not "limited".
std::string ParameterType(const MinuitParameter& p)
{
   if (p.IsConst()) return "const";
   if (p.IsFixed()) return "fixed";
   if (p.HasLimits()) return "limited";
   return "free";
}

void PrintParameterTable(std::ostream& os, const MnUserParameters& par)
{
   // The distance to a limit is compared with this default-constructed precision, so a precision
   // carried by a state has no influence on the limit remarks below.
   const MnMachinePrecision prec;
   os << "  Pos |      Name      |  type   |        Value        |    Error +/-\n";
   for (const auto& p : par.Parameters()) {
      os << std::setw(5) << p.Number() << " | " << std::setw(14) << p.GetName() << " | " << std::setw(7)
         << ParameterType(p) << " | " << std::setw(19) << std::setprecision(10) << p.Value() << " | ";
      // A constant has no error to show, so the column stays empty.
      if (!p.IsConst()) os << std::setw(16) << p.Error();
      // An absolute distance, not scaled by the size of the value. The two limits are tested
      // independently of each other.
      if (p.HasLowerLimit() && std::fabs(p.Value() - p.LowerLimit()) < prec.Eps2()) os << " (at lower limit)";
      if (p.HasUpperLimit() && std::fabs(p.Value() - p.UpperLimit()) < prec.Eps2()) os << " (at upper limit)";
      os << "\n";
   }
}

// Prints the full square, both triangles, although callers such as the correlation code below set
// only j >= i. It relies on m(i, j) and m(j, i) giving the same element.
void PrintMatrix(std::ostream& os, const MnUserCovariance& m)
{
   for (unsigned int i = 0; i < m.Nrow(); ++i) {
      os << "  ";
      for (unsigned int j = 0; j < m.Nrow(); ++j) os << std::setw(14) << std::setprecision(6) << m(i, j);
      os << "\n";
   }
}

// Restores flags and precision when the scope ends, also if printing throws. Field width isn't
// saved because setw lasts for one output only. It holds a reference, so the stream must outlive
// it.
class FlagsSaver {
public:
   explicit FlagsSaver(std::ostream& os) : fOs(os), fFlags(os.flags()), fPrec(os.precision()) {}
   ~FlagsSaver()
   {
      fOs.flags(fFlags);
      fOs.precision(fPrec);
   }

private:
   std::ostream& fOs;
   std::ios::fmtflags fFlags;
   std::streamsize fPrec;
};

} // namespace

// Returns the old level so that a caller can put it back afterwards.
int MnPrint::SetGlobalLevel(int level)
{
   const int old = gPrintLevel;
   gPrintLevel = level;
   return old;
}

// The raw process-wide value; a level set on this thread doesn't show here.
int MnPrint::GlobalLevel() { return gPrintLevel; }

MnPrint::MnPrint(const char* prefix, int level) : fPrefix(prefix), fLevel(level) {}

// Passing kGlobal makes the instance follow the thread or global level again.
int MnPrint::SetLevel(int level)
{
   const int old = fLevel;
   fLevel = level;
   return old;
}

// Resolved anew at each call, so an instance left at kGlobal follows later changes of the outer
// levels.
int MnPrint::Level() const { return fLevel != kGlobal ? fLevel : EffectiveLevel(); }

// The threshold is 0, so only a negative resulting level silences errors. Warnings need 1,
// information 2 and debug output 3.
void MnPrint::Error(const std::string& what) const
{
   if (Level() >= 0) std::cerr << "Error in <" << fPrefix << ">: " << what << "\n";
}

void MnPrint::Warn(const std::string& what) const
{
   if (Level() >= 1) std::cerr << "Warning in <" << fPrefix << ">: " << what << "\n";
}

void MnPrint::Info(const std::string& what) const
{
   if (Level() >= 2) std::cerr << "Info in <" << fPrefix << ">: " << what << "\n";
}

// The caller has already built the string when the level is tested, so a dropped message still
// costs its formatting.
void MnPrint::Debug(const std::string& what) const
{
   if (Level() >= 3) std::cerr << "Debug <" << fPrefix << ">: " << what << "\n";
}

// The old level is saved in the initialiser, before the body overwrites it, so scopes can nest.
MnPrint::ScopedLevel::ScopedLevel(int level) : fPrevious(tApplicationLevel) { tApplicationLevel = level; }

// Writes the thread-local of the thread that runs the destructor. Scopes must end on the thread
// that opened them, in reverse order, or the wrong level comes back.
MnPrint::ScopedLevel::~ScopedLevel() { tApplicationLevel = fPrevious; }

// The static forms ignore any instance's fLevel and ask only the thread and global levels.
void MnPrint::Warn(const char* where, const char* what)
{
   if (EffectiveLevel() >= 1) std::cerr << "Warning in <" << where << ">: " << what << "\n";
}

void MnPrint::Error(const char* where, const char* what)
{
   if (EffectiveLevel() >= 0) std::cerr << "Error in <" << where << ">: " << what << "\n";
}

void MnPrint::Debug(const char* where, const char* what)
{
   if (EffectiveLevel() >= 3) std::cerr << "Debug <" << where << ">: " << what << "\n";
}

// Has the same threshold as Info, 2, so one line per iteration appears without the debug messages.
void MnPrint::Iteration(int k, double fval, double edm, int ncalls)
{
   if (EffectiveLevel() >= 2)
      std::cerr << "Info in <VariableMetricBuilder>: " << std::setw(4) << k << " - FCN = " << std::setprecision(10)
                << fval << " Edm = " << edm << " NCalls = " << ncalls << "\n";
}

std::ostream& operator<<(std::ostream& os, const MnUserParameters& par)
{
   FlagsSaver saver(os);
   PrintParameterTable(os, par);
   return os;
}

std::ostream& operator<<(std::ostream& os, const MnUserCovariance& cov)
{
   FlagsSaver saver(os);
   os << "  MnUserCovariance:\n";
   PrintMatrix(os, cov);
   const unsigned int n = cov.Nrow();
   if (n > 0) {
      os << "  MnUserCovariance parameter correlations:\n";
      MnUserCovariance corr(n);
      for (unsigned int i = 0; i < n; ++i)
         for (unsigned int j = i; j < n; ++j) {
            // Correlation is cov(i, j) / sqrt(cov(i, i) * cov(j, j)): variances 4 and 9 with
            // covariance 3 give 3 / 6 = 0.5. With a zero variance d is 0, and with a negative
            // product it is NaN; both fail the test d > 0, so 0 is stored, on the diagonal too.
            const double d = std::sqrt(cov(i, i) * cov(j, j));
            corr.Set(i, j, d > 0. ? cov(i, j) / d : 0.);
         }
      PrintMatrix(os, corr);
   }
   return os;
}

std::ostream& operator<<(std::ostream& os, const MnUserParameterState& st)
{
   FlagsSaver saver(os);
   os << "\n  Valid         : " << YesNo(st.IsValid()) << "\n"
      << "  Function calls: " << st.NFcn() << "\n"
      << "  Minimum value : " << std::setprecision(10) << st.Fval() << "\n"
      << "  Edm           : " << std::setprecision(6) << st.Edm() << "\n"
      << "  Parameters:\n";
   PrintParameterTable(os, st.Parameters());
   os << "  CovarianceStatus: " << st.CovarianceStatus() << "\n";
   // The status above is printed in any case, so it still tells the reader something when there is
   // no matrix. The nested operator has its own FlagsSaver.
   if (st.HasCovariance()) os << st.Covariance();
   return os;
}

std::ostream& operator<<(std::ostream& os, const FunctionMinimum& min)
{
   FlagsSaver saver(os);
   // The state holds internal coordinates of the variable parameters only; the table further down
   // shows the external values of all parameters.
   const MinimumState& st = min.State();
   os << "\n  Valid         : " << YesNo(min.IsValid()) << "\n"
      << "  Function calls: " << min.NFcn() << "\n"
      << "  Minimum value : " << std::setprecision(10) << min.Fval() << "\n"
      << "  Edm           : " << std::setprecision(6) << min.Edm() << "\n"
      << "  Internal parameters: [";
   for (unsigned int i = 0; i < st.Size(); ++i) os << (i ? ", " : " ") << std::setprecision(10) << st.X[i];
   os << " ]\n";
   if (min.HasValidCovariance()) {
      os << "  Internal covariance matrix:\n";
      const unsigned int n = st.Size();
      for (unsigned int i = 0; i < n; ++i) {
         os << "  ";
         for (unsigned int j = 0; j < n; ++j)
            os << std::setw(14) << std::setprecision(6) << 2. * st.Error.InvHessian(i, j);
         os << "\n";
      }
   }
   os << "  External parameters:\n";
   PrintParameterTable(os, min.UserParameters());
   // The reasons aren't exclusive, so several lines may follow.
   if (!min.IsValid()) {
      os << "  FunctionMinimum is invalid:\n";
      if (!st.IsValid()) os << "    State is invalid\n";
      if (min.IsAboveMaxEdm()) os << "    Edm is above max\n";
      if (min.HasReachedCallLimit()) os << "    Reached call limit\n";
      if (!min.HasFiniteValue()) os << "    Function value or Edm is not finite\n";
   }
   return os;
}

} // namespace Minuit2
} // namespace ROOT
