/*
 * Minimises by the Nelder-Mead simplex method, using function values only and no gradients.
 * Minimize turns the user's state into internal start values, step sizes and a goal, and
 * SimplexMinimum does the search with them. A simplex of n + 1 corners is sorted by value and its
 * worst corner replaced until the values differ by less than the goal or the calls run out. The
 * final size of the simplex then serves as the error estimate.
 */
#include "Minuit2/MnSimplex.h"

#include "Minuit2/MnFcn.h"

#include "GradientCalculator.h"

#include <algorithm>
#include <cmath>

namespace ROOT {
namespace Minuit2 {

namespace {

// f must be the function value at x, so the two are always replaced together.
struct Corner {
   std::vector<double> x;
   double f;
};

// c = a + t (b - a)
std::vector<double> Along(const std::vector<double>& a, const std::vector<double>& b, double t)
{
   // For a = 1 and b = 3, t = -1 gives the mirror point -1, t = -2 gives -3 and t = 0.5 the
   // midpoint 2.
   std::vector<double> c(a.size());
   for (std::size_t i = 0; i < a.size(); ++i) c[i] = a[i] + t * (b[i] - a[i]);
   return c;
}

} // namespace

FunctionMinimum SimplexMinimum(const MnFcn& mfcn, const std::vector<double>& x0, const std::vector<double>& steps,
                               unsigned int maxfcn, double edmGoal)
{
   const unsigned int n = static_cast<unsigned int>(x0.size());
   const double eps2 = mfcn.Trafo().Precision().Eps2();
   // reflection, expansion and contraction of Nelder and Mead, as in Minuit
   const double alpha = 1., gamma = 2., beta = 0.5;

   std::vector<Corner> simplex;
   const double f0 = mfcn(x0);
   simplex.push_back({x0, f0});
   for (unsigned int i = 0; i < n; ++i) {
      std::vector<double> x = x0;
      // The lower bound keeps a zero step from putting two corners on the same point, which would
      // leave the simplex flat in that direction. The inner eps2 keeps the bound above zero when
      // x0[i] is 0.
      x[i] += std::max(steps[i], 8. * eps2 * (std::fabs(x0[i]) + eps2));
      const double f = mfcn(x);
      simplex.push_back({x, f});
   }
   auto byValue = [](const Corner& a, const Corner& b) { return a.f < b.f; };
   // Gives the largest difference only while the corners are sorted.
   auto spread = [&]() { return simplex.back().f - simplex.front().f; };

   bool converged = false;
   while (true) {
      // The steps below rely on this order: best corner first, second worst at n - 1, worst last.
      std::stable_sort(simplex.begin(), simplex.end(), byValue);
      // Without variable parameters there is one corner and a spread of 0, so a positive goal ends
      // the loop here, before simplex[n - 1] is used.
      if (spread() < edmGoal) {
         converged = true;
         break;
      }
      // Tested once per pass. A pass that shrinks spends n + 2 calls, so the total can end above
      // maxfcn.
      if (mfcn.NumOfCalls() >= static_cast<int>(maxfcn)) break;
      // centroid of every corner but the worst
      std::vector<double> centroid(n, 0.);
      for (unsigned int k = 0; k < n; ++k)
         for (unsigned int i = 0; i < n; ++i) centroid[i] += simplex[k].x[i] / n;
      // A reference into the simplex: assigning to it replaces the corner in place, and the next
      // pass sorts again.
      Corner& worst = simplex.back();
      const double best = simplex.front().f, secondWorst = simplex[n - 1].f;

      const std::vector<double> reflected = Along(centroid, worst.x, -alpha);
      const double fr = mfcn(reflected);
      if (fr < best) {
         // The reflection beats the best corner, so a point twice as far out is tried and the
         // lower of the two is kept.
         const std::vector<double> expanded = Along(centroid, worst.x, -gamma);
         const double fe = mfcn(expanded);
         worst = fe < fr ? Corner{expanded, fe} : Corner{reflected, fr};
         continue;
      }
      // With n = 1 the second worst corner is also the best, so this can't hold and the step goes
      // on to contract.
      if (fr < secondWorst) {
         worst = {reflected, fr};
         continue;
      }
      // contract towards the better of the worst corner and its reflection
      const bool outside = fr < worst.f;
      // With the centroid at 1 and the worst corner at 3, the reflection is at -1. The contracted
      // point is then 0 on the reflected side or 2 on the old one.
      const std::vector<double> contracted = Along(centroid, outside ? reflected : worst.x, beta);
      const double fc = mfcn(contracted);
      if (fc < std::min(fr, worst.f)) {
         worst = {contracted, fc};
         continue;
      }
      // shrink every corner half-way to the best one
      for (unsigned int k = 1; k <= n; ++k) {
         simplex[k].x = Along(simplex.front().x, simplex[k].x, 0.5);
         simplex[k].f = mfcn(simplex[k].x);
      }
   }

   // the centroid of the final simplex is often lower than its best corner
   std::vector<double> centroid(n, 0.);
   for (const Corner& c : simplex)
      for (unsigned int i = 0; i < n; ++i) centroid[i] += c.x[i] / (n + 1);
   // Both exits of the loop come right after the sort, so the front is the best corner and
   // spread() below is valid.
   Corner result = simplex.front();
   if (n > 0) {
      const double fc = mfcn(centroid);
      if (fc < result.f) result = {centroid, fc};
   }

   // errors from the simplex's extent along each coordinate
   MinimumState st;
   st.X = result.x;
   st.Fval = result.f;
   st.Edm = spread();
   st.NFcn = mfcn.NumOfCalls();
   MnSymMatrix v(n);
   for (unsigned int i = 0; i < n; ++i) {
      // Starts from the result, which may be the centroid and not a corner.
      double lo = result.x[i], hi = result.x[i];
      for (const Corner& c : simplex) {
         lo = std::min(lo, c.x[i]);
         hi = std::max(hi, c.x[i]);
      }
      const double extent = std::max(hi - lo, 8. * eps2 * (std::fabs(result.x[i]) + eps2));
      // Chosen so that 2 * Up * V is the squared extent: extent 0.2 with Up = 1 gives V = 0.02,
      // and sqrt(2 * 0.02) is 0.2 again. The lower bound on the extent keeps the diagonal above
      // zero.
      v(i, i) = extent * extent / (2. * mfcn.Up());
   }
   st.Error = MinimumError(v, 1.); // an estimate, never accurate
   st.Gradient = FunctionGradient(n);

   MinimumState seed;
   seed.X = x0;
   seed.Fval = f0;
   seed.Gradient = FunctionGradient(n);
   FunctionMinimum min(seed, mfcn.Trafo(), mfcn.Up());
   // Convergence is asked first, so a run that converges on its last permitted call isn't marked
   // as stopped by the limit.
   if (converged)
      min.Add(st);
   else if (mfcn.NumOfCalls() >= static_cast<int>(maxfcn))
      min.Add(st, FunctionMinimum::MnReachedCallLimit);
   else
      min.Add(st, FunctionMinimum::MnAboveMaxEdm);
   return min;
}

FunctionMinimum MnSimplex::Minimize(unsigned int maxfcn, double tolerance)
{
   const unsigned int n = fState.VariableParameters();
   if (maxfcn == 0) maxfcn = 200 + 100 * n + 5 * n * n;
   const MnUserTransformation trafo = fState.Trafo();
   MnFcn mfcn(fFCN, trafo);
   const std::vector<double>& x0 = fState.IntParameters();
   // first steps: one error of each parameter in internal units
   const FunctionGradient g0 = InitialGradient(trafo, x0, fFCN.Up());
   std::vector<double> steps(n);
   // The inverse of V = 1 / g2 with error sqrt(2 * Up * V): Up = 1 and g2 = 200 give a step of
   // 0.1.
   for (unsigned int i = 0; i < n; ++i) steps[i] = std::sqrt(2. * fFCN.Up() / g0.G2[i]);
   // Tolerance 1 with Up = 1 gives 0.002. The precision is the lower bound, so a tolerance of 0
   // still leaves a goal that can be reached.
   const double edmGoal = std::max(0.002 * tolerance * fFCN.Up(), trafo.Precision().Eps2());
   FunctionMinimum min = SimplexMinimum(mfcn, x0, steps, maxfcn, edmGoal);
   min.SetNFcn(mfcn.NumOfCalls());
   min.SetEdmGoal(edmGoal);
   return min;
}

} // namespace Minuit2
} // namespace ROOT
