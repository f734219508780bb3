/*
 * Runs Minimize under the chosen print level and records its outcome.
 */
#include "Minuit2/MnApplication.h"

namespace ROOT {
namespace Minuit2 {

FunctionMinimum MnApplication::operator()(unsigned int maxfcn, double tolerance)
{
   const MnPrint::ScopedLevel level(fPrintLevel != MnPrint::kGlobal ? fPrintLevel : MnPrint::GlobalLevel());
   FunctionMinimum min = Minimize(maxfcn, tolerance);
   // The count accumulates over runs, whereas fState is replaced each time.
   fNumCall += static_cast<unsigned int>(min.NFcn());
   fState = min.UserState();
   return min;
}

} // namespace Minuit2
} // namespace ROOT
