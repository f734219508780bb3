/*
 * Maps between the values the user sees and the internal coordinates in which the minimiser can
 * step without checking limits. Two limits use a sine, a single one a square root, and an
 * unlimited parameter passes through unchanged. The constructor numbers the parameters that are
 * neither fixed nor constant. Methods that take an internal index reach the parameter through
 * fExtOfInt, while Ext2int takes the external index, so the two must not be mixed.
 */
#include "Minuit2/MnUserTransformation.h"

#include <cmath>

namespace ROOT {
namespace Minuit2 {

namespace {

// The transformations work in long double so that ext -> int -> ext
// reproduces a start value exactly.
using ld = long double;

ld PiBy2() { return 2.0L * std::atan(1.0L); }

// sin in extended precision. On x86 the x87 instruction is several times
// faster than the library's sinl (no multi-precision argument reduction)
// and, rounded to double, agrees with it but in about 1 case in 20000.
ld SinLD(ld x)
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
   // fsin reduces its argument with a pi of limited precision and loses accuracy as x grows, so
   // large values go to the library, as does NaN, which fails this comparison.
   if (std::fabs(x) < 1.0e6L) {
      asm("fsin" : "+t"(x));
      return x;
   }
#endif
   return std::sin(x);
}

// Limits 0 and 10: v = 0 gives 5, v = pi/2 gives 10, and beyond that the value turns back, so it
// stays within the limits.
double SinInt2ext(double v, double lo, double up)
{
   return static_cast<double>(ld(lo) + 0.5L * (ld(up) - ld(lo)) * (SinLD(ld(v)) + 1.0L));
}

double SinExt2int(double p, double lo, double up, const MnMachinePrecision& prec)
{
   const ld piby2 = PiBy2();
   const ld distnn = 8.0L * std::sqrt(ld(prec.Eps2()));
   const ld vlimhi = piby2 - distnn;
   const ld vlimlo = -piby2 + distnn;
   const ld yy = 2.0L * (ld(p) - ld(lo)) / (ld(up) - ld(lo)) - 1.0L;
   const ld yy2 = yy * yy;
   // At a limit the derivative of the sine is zero and the minimiser would see no slope, so the
   // result stops short of pi/2 by distnn. This also catches values outside the limits, for which
   // asin has no result. With limits 0 and 10, 7.5 gives yy = 0.5 and asin 0.5236.
   if (yy2 > (1.0L - ld(prec.Eps2()))) return static_cast<double>(yy < 0. ? vlimlo : vlimhi);
   return static_cast<double>(std::asin(yy));
}

double SinDInt2Ext(double v, double lo, double up)
{
   return static_cast<double>(0.5L * ((ld(up) - ld(lo)) * std::cos(ld(v))));
}

// v = 0 is the limit itself, and v and -v give the same value; the inverse returns the root that
// is not negative.
double SqrtLowInt2ext(double v, double lo)
{
   return static_cast<double>(ld(lo) - 1.0L + std::sqrt(ld(v) * ld(v) + 1.0L));
}

double SqrtLowExt2int(double p, double lo)
{
   const ld yy = ld(p) - ld(lo) + 1.0L;
   const ld yy2 = yy * yy;
   // A value just below the limit would need the root of a negative number and is put on the limit
   // instead. One unit above the limit, yy = 2 gives sqrt(3).
   if (yy2 < 1.0L) return 0.;
   return static_cast<double>(std::sqrt(yy2 - 1.0L));
}

double SqrtLowDInt2Ext(double v)
{
   return static_cast<double>(ld(v) / std::sqrt(ld(v) * ld(v) + 1.0L));
}

double SqrtUpInt2ext(double v, double up)
{
   return static_cast<double>(ld(up) + 1.0L - std::sqrt(ld(v) * ld(v) + 1.0L));
}

double SqrtUpExt2int(double p, double up)
{
   const ld yy = ld(up) - ld(p) + 1.0L;
   const ld yy2 = yy * yy;
   if (yy2 < 1.0L) return 0.;
   return static_cast<double>(std::sqrt(yy2 - 1.0L));
}

double SqrtUpDInt2Ext(double v)
{
   // Negative for positive v, because the external value falls away from the upper limit as v
   // grows.
   return static_cast<double>(-ld(v) / std::sqrt(ld(v) * ld(v) + 1.0L));
}

} // namespace

MnUserTransformation::MnUserTransformation(const MnUserParameters& par) : fParameters(par.Parameters())
{
   // -1 marks a parameter without internal coordinate: free, fixed, free gives {0, -1, 1} here and
   // {0, 2} in fExtOfInt.
   fIntOfExt.assign(fParameters.size(), -1);
   for (unsigned int e = 0; e < fParameters.size(); ++e) {
      const auto& p = fParameters[e];
      if (p.IsFixed() || p.IsConst()) continue;
      fIntOfExt[e] = static_cast<int>(fExtOfInt.size());
      fExtOfInt.push_back(e);
   }
}

double MnUserTransformation::Int2ext(unsigned int i, double v) const
{
   const auto& p = fParameters[fExtOfInt[i]];
   if (!p.HasLimits()) return v;
   if (p.HasLowerLimit() && p.HasUpperLimit()) return SinInt2ext(v, p.LowerLimit(), p.UpperLimit());
   if (p.HasUpperLimit()) return SqrtUpInt2ext(v, p.UpperLimit());
   return SqrtLowInt2ext(v, p.LowerLimit());
}

double MnUserTransformation::Ext2int(unsigned int e, double val) const
{
   const auto& p = fParameters[e];
   if (!p.HasLimits()) return val;
   if (p.HasLowerLimit() && p.HasUpperLimit()) return SinExt2int(val, p.LowerLimit(), p.UpperLimit(), fPrecision);
   if (p.HasUpperLimit()) return SqrtUpExt2int(val, p.UpperLimit());
   return SqrtLowExt2int(val, p.LowerLimit());
}

double MnUserTransformation::DInt2Ext(unsigned int i, double v) const
{
   const auto& p = fParameters[fExtOfInt[i]];
   if (!p.HasLimits()) return 1.;
   if (p.HasLowerLimit() && p.HasUpperLimit()) return SinDInt2Ext(v, p.LowerLimit(), p.UpperLimit());
   if (p.HasUpperLimit()) return SqrtUpDInt2Ext(v);
   return SqrtLowDInt2Ext(v);
}

double MnUserTransformation::Int2extError(unsigned int i, double v, double err) const
{
   const auto& p = fParameters[fExtOfInt[i]];
   if (!p.HasLimits()) return err;
   // average of the two one-sided images of v +- err
   const double ui = Int2ext(i, v);
   double du1 = Int2ext(i, v + err) - ui;
   const double du2 = Int2ext(i, v - err) - ui;
   // A step above 1 may run past the turning point of the sine, so the full range stands in for
   // the upper side. Limits 0 and 10 at v = 0: err 0.2 gives about 0.99, err 2 gives (10 + 4.55) /
   // 2, about 7.27.
   if (p.HasLowerLimit() && p.HasUpperLimit() && err > 1.) du1 = p.UpperLimit() - p.LowerLimit();
   return 0.5 * (std::fabs(du1) + std::fabs(du2));
}

// Linear propagation with the derivatives at x. The factor 2 * up is not included; the caller
// applies it.
MnUserCovariance MnUserTransformation::Int2extCovariance(const std::vector<double>& x, const MnSymMatrix& v) const
{
   const unsigned int n = v.Nrow();
   std::vector<double> jac(n);
   for (unsigned int i = 0; i < n; ++i) jac[i] = DInt2Ext(i, x[i]);
   MnUserCovariance cov(n);
   for (unsigned int i = 0; i < n; ++i)
      for (unsigned int j = i; j < n; ++j) cov.Set(i, j, jac[i] * v(i, j) * jac[j]);
   return cov;
}

std::vector<double> MnUserTransformation::InitialInternal() const
{
   std::vector<double> x(fExtOfInt.size());
   for (unsigned int i = 0; i < x.size(); ++i) x[i] = Ext2int(fExtOfInt[i], fParameters[fExtOfInt[i]].Value());
   return x;
}

// ext must already have room for every parameter. Fixed and constant ones get their stored value.
void MnUserTransformation::Transform(const std::vector<double>& x, std::vector<double>& ext) const
{
   for (unsigned int e = 0; e < fParameters.size(); ++e) {
      const int i = fIntOfExt[e];
      ext[e] = i < 0 ? fParameters[e].Value() : Int2ext(static_cast<unsigned int>(i), x[static_cast<unsigned int>(i)]);
   }
}

} // namespace Minuit2
} // namespace ROOT
