/*
 * Fills one set of cycle counts and tolerances per level; from low to high the cycles rise and the
 * tolerances shrink.
 */
#include "Minuit2/MnStrategy.h"

namespace ROOT {
namespace Minuit2 {

MnStrategy::MnStrategy(unsigned int level) : fStrategy(level)
{
   if (level == 0)
      SetLowStrategy();
   else if (level == 1)
      SetMediumStrategy();
   else
      SetHighStrategy();
   // The setters store 0, 1 or 2. This restores the caller's number, so level 3 gets the high
   // settings but stays 3.
   fStrategy = level;
}

void MnStrategy::SetLowStrategy()
{
   fStrategy = 0;
   fGradNCyc = 2;
   fGradTlrStp = 0.5;
   fGradTlr = 0.1;
   fHessNCyc = 3;
   fHessTlrStp = 0.5;
   fHessTlrG2 = 0.1;
   fHessGradNCyc = 1;
}

void MnStrategy::SetMediumStrategy()
{
   fStrategy = 1;
   fGradNCyc = 3;
   fGradTlrStp = 0.3;
   fGradTlr = 0.05;
   fHessNCyc = 5;
   fHessTlrStp = 0.3;
   fHessTlrG2 = 0.05;
   fHessGradNCyc = 2;
}

void MnStrategy::SetHighStrategy()
{
   fStrategy = 2;
   fGradNCyc = 5;
   fGradTlrStp = 0.1;
   fGradTlr = 0.02;
   fHessNCyc = 7;
   fHessTlrStp = 0.1;
   fHessTlrG2 = 0.02;
   fHessGradNCyc = 6;
}

} // namespace Minuit2
} // namespace ROOT
