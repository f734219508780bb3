/*
 * Looks for a low point of a function along one direction by fitting parabolas to values already
 * computed. The first stage fits f0, the slope gdel and one trial value; the second refits three
 * points and swaps accepted trials in. The best pair (xvmin, fvmin) is carried through both stages
 * and returned at whichever exit is reached, so a search without gain returns lambda 0 with f0.
 * Trial points are built in the member fWork, so overlapping calls on one object would overwrite
 * each other's coordinates.
 */
#include "MnLineSearch.h"

#include <algorithm>
#include <cmath>

namespace ROOT {
namespace Minuit2 {

// The abscissae must differ, because d1, d2 and d3 are products of their differences and are
// divided by. Points (0,1), (1,0), (2,1) centre to -1, 0, 1 and give a = 1, b = 0, c = 0, which
// shift back to 1, -2, 1.
MnParabola MnParabola::Through(const MnParabolaPoint& p1, const MnParabolaPoint& p2, const MnParabolaPoint& p3)
{
   // Lagrange coefficients in abscissae centred on their mean
   double x1 = p1.X, x2 = p2.X, x3 = p3.X;
   const double xm = (x1 + x2 + x3) / 3.;
   x1 -= xm;
   x2 -= xm;
   x3 -= xm;
   const double y1 = p1.Y, y2 = p2.Y, y3 = p3.Y;
   const double d1 = (x1 - x2) * (x1 - x3), d2 = (x2 - x1) * (x2 - x3), d3 = (x3 - x1) * (x3 - x2);
   const double a = y1 / d1 + y2 / d2 + y3 / d3;
   double b = -y1 * (x2 + x3) / d1 - y2 * (x1 + x3) / d2 - y3 * (x1 + x2) / d3;
   double c = y1 * x2 * x3 / d1 + y2 * x1 * x3 / d2 + y3 * x1 * x2 / d3;
   // This shift needs the centred b, so c is moved back before b is.
   c += xm * (xm * a - b);
   b -= 2. * xm * a;
   return {a, b, c};
}

MnParabolaPoint MnLineSearch::operator()(const MnFcn& fcn, const std::vector<double>& x0, double f0,
                                         const std::vector<double>& step, double gdel,
                                         const MnMachinePrecision& prec) const
{
   double overal = 1000.;
   double undral = -100.;
   const double toler = 0.05;
   const double slambg = 5.;
   const double alpha = 2.;
   const int maxiter = 12;
   // counted from one, as in Fortran Minuit: at most maxiter - 1 evaluations
   int niter = 1;

   const unsigned int n = static_cast<unsigned int>(x0.size());
   fWork.resize(n);
   auto phi = [&](double lambda) {
      for (unsigned int i = 0; i < n; ++i) fWork[i] = x0[i] + lambda * step[i];
      return fcn(fWork);
   };

   // smallest step that still changes a parameter
   double slamin = 0.;
   for (unsigned int i = 0; i < n; ++i) {
      if (step[i] == 0.) continue;
      const double ratio = std::fabs(x0[i] / step[i]);
      if (slamin == 0.) slamin = ratio;
      if (ratio < slamin) slamin = ratio;
   }
   if (std::fabs(slamin) < prec.Eps()) slamin = prec.Eps();
   slamin *= prec.Eps2();

   const double f1 = phi(1.);
   niter++;
   double fvmin = f0;
   double xvmin = 0.;
   if (f1 < f0) {
      fvmin = f1;
      xvmin = 1.;
      fcn.RememberLastPoint();
   }
   double toler8 = toler;
   double slamax = slambg;
   double flast = f1;
   double slam = 1.;

   MnParabolaPoint p0{0., f0};
   MnParabolaPoint p1{slam, flast};
   double f2 = 0.;
   bool iterate = false;
   // two points and the slope at 0
   do {
      iterate = false;
      // denom is twice the curvature of the parabola with value f0 and slope gdel at 0 that passes
      // through (slam, flast). With f0 = 10, gdel = -4 and flast = 10 at slam = 1 it is 8, so the
      // next trial is 0.5.
      const double denom = 2. * (flast - f0 - gdel * slam) / (slam * slam);
      if (denom != 0.)
         slam = -gdel / denom;
      else
         slam = 1.;
      if (slam < 0.) slam = slamax;
      if (slam > slamax) slam = slamax;
      if (slam < toler8) slam = toler8;
      if (slam < slamin) return {xvmin, fvmin};
      if (std::fabs(slam - 1.) < toler8 && p1.Y < p0.Y) return {xvmin, fvmin};
      // Keeps the new point apart from the one at lambda = 1, as the three-point fit divides by
      // their distance.
      if (std::fabs(slam - 1.) < toler8) slam = 1. + toler8;

      f2 = phi(slam);
      niter++;
      if (f2 < fvmin) {
         fvmin = f2;
         xvmin = slam;
         fcn.RememberLastPoint();
      }
      if (std::fabs(p0.Y - fvmin) < std::fabs(fvmin) * prec.Eps()) {
         // no progress yet: shrink the search towards 0
         iterate = true;
         flast = f2;
         // After a failed trial at 0.5, toler8 becomes 0.025 and both upper bounds 0.475, so the
         // retry must land closer to 0.
         toler8 = toler * slam;
         overal = slam - toler8;
         slamax = overal;
         p1 = MnParabolaPoint{slam, f2};
      }
   } while (iterate && niter < maxiter);
   // If the budget ran out during a retry, p1 already holds the last trial; going on would make p2
   // a duplicate of it.
   if (niter >= maxiter) return {xvmin, fvmin};

   MnParabolaPoint p2{slam, f2};

   // three points
   do {
      slamax = std::max(slamax, alpha * std::fabs(xvmin));
      const MnParabola pb = MnParabola::Through(p0, p1, p2);
      // Without clear upward curvature the parabola has no usable minimum, so the trial goes
      // slamax downhill from the best point.
      if (pb.A < prec.Eps2()) {
         const double slopem = 2. * pb.A * xvmin + pb.B;
         slam = slopem < 0. ? xvmin + slamax : xvmin - slamax;
      } else {
         slam = pb.Min();
         if (slam > xvmin + slamax) slam = xvmin + slamax;
         if (slam < xvmin - slamax) slam = xvmin - slamax;
      }
      if (slam > 0.) {
         if (slam > overal) slam = overal;
      } else {
         if (slam < undral) slam = undral;
      }

      double f3 = 0.;
      do {
         iterate = false;
         // The spacing is relative once |slam| exceeds 1: toler8 = 0.05 at slam = 4 demands 0.2.
         // Stopping here also keeps the abscissae distinct for the next fit.
         const double toler9 = std::max(toler8, std::fabs(toler8 * slam));
         if (std::fabs(p0.X - slam) < toler9 || std::fabs(p1.X - slam) < toler9 || std::fabs(p2.X - slam) < toler9)
            return {xvmin, fvmin};
         f3 = phi(slam);
         // worse than all three: overshot, cut the step
         if (f3 > p0.Y && f3 > p1.Y && f3 > p2.Y) {
            if (slam > xvmin) overal = std::min(overal, slam - toler8);
            if (slam < xvmin) undral = std::max(undral, slam + toler8);
            slam = 0.5 * (slam + xvmin);
            iterate = true;
            niter++;
         }
      } while (iterate && niter < maxiter);
      if (niter >= maxiter) return {xvmin, fvmin};

      const MnParabolaPoint p3{slam, f3};
      if (p0.Y > p1.Y && p0.Y > p2.Y)
         p0 = p3;
      else if (p1.Y > p0.Y && p1.Y > p2.Y)
         p1 = p3;
      else
         p2 = p3;
      if (f3 < fvmin) {
         fvmin = f3;
         xvmin = slam;
         fcn.RememberLastPoint();
      } else {
         if (slam > xvmin) overal = std::min(overal, slam - toler8);
         if (slam < xvmin) undral = std::max(undral, slam + toler8);
      }
      niter++;
   } while (niter < maxiter);

   return {xvmin, fvmin};
}

} // namespace Minuit2
} // namespace ROOT
