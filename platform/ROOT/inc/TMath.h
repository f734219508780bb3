/*
 * Constants and thin double-precision wrappers over the standard maths functions; Sqrt of a
 * negative number gives NaN.
 */
#ifndef ROOTIO_TMath_h
#define ROOTIO_TMath_h

#include "RtypesCore.h"
#include <cmath>

namespace TMath {
constexpr Double_t Pi() { return 3.14159265358979323846; }
constexpr Double_t TwoPi() { return 2.0 * Pi(); }
constexpr Double_t PiOver2() { return Pi() / 2.0; }
inline Double_t Sqrt(Double_t x) { return std::sqrt(x); }
inline Double_t Abs(Double_t x) { return std::fabs(x); }
}  // namespace TMath

#endif
