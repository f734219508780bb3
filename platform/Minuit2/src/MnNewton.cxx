#include "Minuit2/MnNewton.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnUserTransformation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace ROOT {
namespace Minuit2 {

namespace {

// d^2p/dv^2 of the transformation of the i-th free parameter at internal v:
// sine for two limits, square root for one, none without.
double D2Int2Ext(const MnUserTransformation& trafo, unsigned int i, double v)
{
   const MinuitParameter& p = trafo.Parameter(trafo.ExtOfInt(i));
   if (p.HasLowerLimit() && p.HasUpperLimit()) return -0.5 * (p.UpperLimit() - p.LowerLimit()) * std::sin(v);
   const double r = 1. / ((v * v + 1.) * std::sqrt(v * v + 1.));
   if (p.HasLowerLimit()) return r;
   if (p.HasUpperLimit()) return -r;
   return 0.;
}

// One internal point with the function's value, gradient and Hessian there
// (row-major), all in internal coordinates.
struct NewtonPoint {
   std::vector<double> X;
   double Fval = 0.;
   std::vector<double> Grad;
   std::vector<double> Hess;
};

// The function seen from internal coordinates, counting its calls.
class InternalFcn {
public:
   InternalFcn(const FCNHessianBase& fcn, const MnUserTransformation& trafo)
      : fFcn(fcn), fTrafo(trafo), fExt(trafo.NParameters())
   {
   }

   double Value(const std::vector<double>& x)
   {
      ++fValueCalls;
      fTrafo.Transform(x, fExt);
      return fFcn(fExt);
   }

   // g_i = p'_i G_e, H_ij = p'_i H_ef p'_j + delta_ij G_e p''_i.
   void Derivatives(NewtonPoint& pt)
   {
      ++fHessianCalls;
      fTrafo.Transform(pt.X, fExt);
      fFcn.ValueGradientHessian(fExt, pt.Fval, fGradExt, fHessExt);
      const unsigned int n = static_cast<unsigned int>(pt.X.size());
      const unsigned int nExt = fTrafo.NParameters();
      std::vector<double> d(n);
      for (unsigned int i = 0; i < n; ++i) d[i] = fTrafo.HasLimits(i) ? fTrafo.DInt2Ext(i, pt.X[i]) : 1.;
      pt.Grad.assign(n, 0.);
      pt.Hess.assign(static_cast<std::size_t>(n) * n, 0.);
      for (unsigned int i = 0; i < n; ++i) {
         const unsigned int ei = fTrafo.ExtOfInt(i);
         pt.Grad[i] = fGradExt[ei] * d[i];
         for (unsigned int j = 0; j < n; ++j)
            pt.Hess[i * n + j] = d[i] * fHessExt[static_cast<std::size_t>(ei) * nExt + fTrafo.ExtOfInt(j)] * d[j];
         if (fTrafo.HasLimits(i)) pt.Hess[i * n + i] += fGradExt[ei] * D2Int2Ext(fTrafo, i, pt.X[i]);
      }
   }

   // The value and g_i = p'_i G_e; the Hessian is left as it is.
   void ValueAndGradient(NewtonPoint& pt)
   {
      ++fGradientCalls;
      fTrafo.Transform(pt.X, fExt);
      fFcn.ValueAndGradient(fExt, pt.Fval, fGradExt);
      const unsigned int n = static_cast<unsigned int>(pt.X.size());
      pt.Grad.assign(n, 0.);
      for (unsigned int i = 0; i < n; ++i)
         pt.Grad[i] = fGradExt[fTrafo.ExtOfInt(i)] * (fTrafo.HasLimits(i) ? fTrafo.DInt2Ext(i, pt.X[i]) : 1.);
   }

   unsigned int ValueCalls() const { return fValueCalls; }
   unsigned int GradientCalls() const { return fGradientCalls; }
   unsigned int HessianCalls() const { return fHessianCalls; }

private:
   const FCNHessianBase& fFcn;
   const MnUserTransformation& fTrafo;
   std::vector<double> fExt, fGradExt, fHessExt;
   unsigned int fValueCalls = 0;
   unsigned int fGradientCalls = 0;
   unsigned int fHessianCalls = 0;
};

// Eigenvalues (ascending) and eigenvectors (column k of q, row-major) of a
// symmetric matrix by cyclic Jacobi rotations; the matrices of a fit have a
// few dozen rows.
void SymmetricEigen(std::vector<double> a, unsigned int n, std::vector<double>& values, std::vector<double>& q)
{
   std::vector<double> v(static_cast<std::size_t>(n) * n, 0.);
   for (unsigned int i = 0; i < n; ++i) v[i * n + i] = 1.;
   for (int sweep = 0; sweep < 100; ++sweep) {
      double off = 0., diag = 0.;
      for (unsigned int p = 0; p < n; ++p) {
         diag += a[p * n + p] * a[p * n + p];
         for (unsigned int r = p + 1; r < n; ++r) off += a[p * n + r] * a[p * n + r];
      }
      if (off <= 1e-30 * diag || off == 0.) break;
      for (unsigned int p = 0; p < n; ++p)
         for (unsigned int r = p + 1; r < n; ++r) {
            const double apr = a[p * n + r];
            if (apr == 0.) continue;
            const double theta = (a[r * n + r] - a[p * n + p]) / (2. * apr);
            const double t = (theta >= 0. ? 1. : -1.) / (std::fabs(theta) + std::sqrt(theta * theta + 1.));
            const double c = 1. / std::sqrt(t * t + 1.), s = t * c;
            for (unsigned int k = 0; k < n; ++k) {
               const double akp = a[k * n + p], akr = a[k * n + r];
               a[k * n + p] = c * akp - s * akr;
               a[k * n + r] = s * akp + c * akr;
            }
            for (unsigned int k = 0; k < n; ++k) {
               const double apk = a[p * n + k], ark = a[r * n + k];
               a[p * n + k] = c * apk - s * ark;
               a[r * n + k] = s * apk + c * ark;
            }
            for (unsigned int k = 0; k < n; ++k) {
               const double vkp = v[k * n + p], vkr = v[k * n + r];
               v[k * n + p] = c * vkp - s * vkr;
               v[k * n + r] = s * vkp + c * vkr;
            }
         }
   }
   std::vector<unsigned int> order(n);
   for (unsigned int i = 0; i < n; ++i) order[i] = i;
   std::sort(order.begin(), order.end(), [&](unsigned int x, unsigned int y) { return a[x * n + x] < a[y * n + y]; });
   values.resize(n);
   q.assign(static_cast<std::size_t>(n) * n, 0.);
   for (unsigned int k = 0; k < n; ++k) {
      values[k] = a[order[k] * n + order[k]];
      for (unsigned int i = 0; i < n; ++i) q[i * n + k] = v[i * n + order[k]];
   }
}

// The quadratic model in scaled coordinates y = D x, where the Hessian is
// Q diag(lambda) Q^T and the gradient has the components a = Q^T g.
struct Model {
   std::vector<double> Lambda, Q, A;
   unsigned int N = 0;
   bool PosDef = false;
   double Decrement = std::numeric_limits<double>::infinity(); // g^T H^-1 g where positive-definite
};

Model ModelAt(const NewtonPoint& pt, const std::vector<double>& scale)
{
   Model m;
   const unsigned int n = static_cast<unsigned int>(pt.X.size());
   m.N = n;
   std::vector<double> hy(static_cast<std::size_t>(n) * n), gy(n);
   for (unsigned int i = 0; i < n; ++i) {
      gy[i] = pt.Grad[i] / scale[i];
      for (unsigned int j = 0; j < n; ++j) hy[i * n + j] = pt.Hess[i * n + j] / (scale[i] * scale[j]);
   }
   SymmetricEigen(hy, n, m.Lambda, m.Q);
   m.A.assign(n, 0.);
   for (unsigned int k = 0; k < n; ++k)
      for (unsigned int i = 0; i < n; ++i) m.A[k] += m.Q[i * n + k] * gy[i];
   const double lmax = m.Lambda.back();
   // Positive-definite beyond the rounding of the eigenvalues.
   m.PosDef = lmax > 0. && m.Lambda.front() > 1e-12 * lmax && std::isfinite(lmax);
   if (m.PosDef) {
      m.Decrement = 0.;
      for (unsigned int k = 0; k < n; ++k) m.Decrement += m.A[k] * m.A[k] / m.Lambda[k];
   }
   return m;
}

struct ModelStep {
   std::vector<double> Y;  // in scaled coordinates
   double Predicted = 0.;  // predicted decrease of the function, >= 0
   bool Newton = false;    // the full Newton step, inside the trust region
};

// The minimum of the model within |y| <= radius (More and Sorensen):
// y = -sum_k a_k / (lambda_k + mu) q_k with the smallest mu >= max(0,
// -lambda_min) that keeps the step within the region, and in the hard case
// (the gradient orthogonal to the lowest eigenvector) that direction added
// up to the boundary.
ModelStep SolveTrustRegion(const Model& m, double radius)
{
   const unsigned int n = m.N;
   const double lmin = m.Lambda.front();
   const double lscale = std::max({std::fabs(m.Lambda.back()), std::fabs(lmin), 1e-300});
   auto norm2 = [&](double mu, bool skipSingular) {
      double s = 0.;
      for (unsigned int k = 0; k < n; ++k) {
         if (m.A[k] == 0.) continue;
         const double d = m.Lambda[k] + mu;
         if (skipSingular && d <= 1e-14 * lscale) continue;
         s += m.A[k] * m.A[k] / (d * d);
      }
      return s;
   };
   std::vector<double> c(n, 0.);
   ModelStep step;
   const double r2 = radius * radius;
   double mu = 0.;
   bool hard = false;
   if (m.PosDef && norm2(0., false) <= r2) {
      step.Newton = true;
   } else {
      const double lo = std::max(0., -lmin);
      if (lmin + lo <= 1e-14 * lscale && norm2(lo, true) <= r2) {
         hard = true;
         mu = lo;
      } else {
         double anorm = 0.;
         for (double a : m.A) anorm += a * a;
         double left = lo, right = lo + std::sqrt(anorm) / radius + 1e-300;
         for (int it = 0; it < 200 && right - left > 1e-15 * right; ++it) {
            const double mid = 0.5 * (left + right);
            if (norm2(mid, false) > r2) left = mid;
            else right = mid;
         }
         mu = right;
      }
   }
   double cn2 = 0.;
   for (unsigned int k = 0; k < n; ++k) {
      const double d = m.Lambda[k] + mu;
      c[k] = (m.A[k] == 0. || d <= 1e-14 * lscale) ? 0. : -m.A[k] / d;
      cn2 += c[k] * c[k];
   }
   if (hard) c[0] += std::sqrt(std::max(0., r2 - cn2));
   double predicted = 0.;
   for (unsigned int k = 0; k < n; ++k) predicted -= m.A[k] * c[k] + 0.5 * m.Lambda[k] * c[k] * c[k];
   step.Predicted = predicted;
   step.Y.assign(n, 0.);
   for (unsigned int i = 0; i < n; ++i)
      for (unsigned int k = 0; k < n; ++k) step.Y[i] += m.Q[i * n + k] * c[k];
   return step;
}

// The symmetric rank-one update of the model's matrix H (row-major) with
// the step s and the change y of the gradient, H + r r^T / (s^T r) for
// r = y - H s; skipped where s^T r is too small for the update to be
// trusted.  Unlike BFGS it keeps negative curvature, which the trust region
// needs to see.
void RankOneUpdate(std::vector<double>& h, const std::vector<double>& s, const std::vector<double>& y)
{
   const std::size_t n = s.size();
   std::vector<double> r(y);
   for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) r[i] -= h[i * n + j] * s[j];
   double sr = 0., ss = 0., rr = 0.;
   for (std::size_t i = 0; i < n; ++i) {
      sr += s[i] * r[i];
      ss += s[i] * s[i];
      rr += r[i] * r[i];
   }
   if (!(std::fabs(sr) > 1e-8 * std::sqrt(ss * rr))) return;
   for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) h[i * n + j] += r[i] * r[j] / sr;
}

double Norm(const std::vector<double>& y)
{
   double s = 0.;
   for (double v : y) s += v * v;
   return std::sqrt(s);
}

// The state of a point: V = H^-1 (D^-1 Q diag(1/lambda) Q^T D^-1) where the
// Hessian is positive-definite, the EDM g^T H^-1 g / 2.
MinimumState StateAt(const NewtonPoint& pt, const Model& m, const std::vector<double>& scale, int nfcn)
{
   const unsigned int n = m.N;
   MinimumState st;
   st.X = pt.X;
   st.Fval = pt.Fval;
   st.Gradient = FunctionGradient(n);
   st.Gradient.Grad = pt.Grad;
   for (unsigned int i = 0; i < n; ++i) st.Gradient.G2[i] = pt.Hess[i * n + i];
   st.Gradient.Analytical = true;
   st.NFcn = nfcn;
   if (m.PosDef) {
      MnSymMatrix v(n);
      for (unsigned int i = 0; i < n; ++i)
         for (unsigned int j = 0; j < n; ++j) {
            double s = 0.;
            for (unsigned int k = 0; k < n; ++k) s += m.Q[i * n + k] * m.Q[j * n + k] / m.Lambda[k];
            v(i, j) = s / (scale[i] * scale[j]);
         }
      st.Error = MinimumError(v, 0.);
      st.Edm = 0.5 * m.Decrement;
   } else {
      st.Error = MinimumError(MnSymMatrix(n), MinimumError::MnNotPosDef);
      st.Edm = std::numeric_limits<double>::infinity();
   }
   return st;
}

// The exact gradient for Migrad where it takes over, with its calls counted.
class CountingGradientFcn : public FCNGradientBase {
public:
   explicit CountingGradientFcn(const FCNHessianBase& fcn) : fFcn(fcn) {}
   double operator()(const std::vector<double>& x) const override
   {
      ++fCalls;
      return fFcn(x);
   }
   std::vector<double> Gradient(const std::vector<double>& x) const override
   {
      ++fCalls;
      return fFcn.Gradient(x);
   }
   double Up() const override { return fFcn.Up(); }
   bool CheckGradient() const override { return false; }
   unsigned int Calls() const { return fCalls; }

private:
   const FCNHessianBase& fFcn;
   mutable unsigned int fCalls = 0;
};

} // namespace

MnNewton::MnNewton(const FCNHessianBase& fcn, const MnUserParameters& par, const MnStrategy& str)
   : fFCN(fcn), fState(par), fStrategy(str)
{
}

MnNewton::MnNewton(const FCNHessianBase& fcn, const MnUserParameterState& par, const MnStrategy& str)
   : fFCN(fcn), fState(par), fStrategy(str)
{
}

FunctionMinimum MnNewton::operator()(unsigned int maxfcn, double tolerance)
{
   fValueCalls = fGradientCalls = fHessianCalls = fMigradCalls = fIterations = 0;
   fConverged = false;
   fDecrement = std::numeric_limits<double>::infinity();
   const unsigned int n = fState.VariableParameters();
   if (maxfcn == 0) maxfcn = 200 + 100 * n + 5 * n * n;
   const MnUserTransformation trafo = fState.Trafo();
   const double up = fFCN.Up();
   InternalFcn fcn(fFCN, trafo);
   CountingGradientFcn gradientFcn(fFCN);
   auto calls = [&]() {
      return static_cast<int>(fcn.ValueCalls() + fcn.GradientCalls() + fcn.HessianCalls() + gradientFcn.Calls());
   };
   auto finish = [&](FunctionMinimum m) {
      fValueCalls = fcn.ValueCalls();
      fGradientCalls = fcn.GradientCalls();
      fHessianCalls = fcn.HessianCalls();
      fMigradCalls = gradientFcn.Calls();
      m.SetNFcn(calls());
      m.SetEdmGoal(0.002 * std::max(tolerance * up, trafo.Precision().Eps2()));
      fState = m.UserState();
      return m;
   };

   NewtonPoint cur;
   cur.X = trafo.InitialInternal();
   if (n == 0) {
      MinimumState st;
      st.Fval = fcn.Value(cur.X);
      st.NFcn = 1;
      fConverged = true;
      fDecrement = 0.;
      return finish(FunctionMinimum(st, trafo, up));
   }
   fcn.Derivatives(cur);
   std::vector<double> scale(n, 0.);
   auto rescale = [&]() {
      double largest = 0.;
      for (unsigned int i = 0; i < n; ++i) {
         const double h = std::fabs(cur.Hess[i * n + i]);
         if (std::isfinite(h)) scale[i] = std::max(scale[i], std::sqrt(h));
         largest = std::max(largest, scale[i]);
      }
      for (unsigned int i = 0; i < n; ++i) scale[i] = std::max(scale[i], largest > 0. ? 1e-8 * largest : 1.);
   };
   rescale();
   Model model = ModelAt(cur, scale);
   const MinimumState seed = StateAt(cur, model, scale, calls());
   FunctionMinimum result(seed, trafo, up);
   if (!std::isfinite(cur.Fval)) {
      result.Add(seed);
      return finish(result);
   }

   const double goal = fDecrementGoal * up;
   const double eps = std::numeric_limits<double>::epsilon();
   double radius = -1.;
   bool migradTookOver = false;
   FunctionMinimum migradMinimum = result;
   int stalls = 0;
   // Migrad from the point reached; Newton goes on from its minimum when the
   // Hessian there is positive-definite.  False when Migrad's minimum is the
   // result.
   auto takeOver = [&]() {
      MnUserParameters par = fState.Parameters();
      std::vector<double> ext(trafo.NParameters());
      trafo.Transform(cur.X, ext);
      for (unsigned int i = 0; i < n; ++i) par.SetValue(trafo.ExtOfInt(i), ext[trafo.ExtOfInt(i)]);
      const int left = static_cast<int>(maxfcn) - calls();
      MnMigrad migrad(gradientFcn, par, fStrategy);
      migradMinimum = migrad(static_cast<unsigned int>(std::max(left, 1)), tolerance);
      migradTookOver = true;
      if (!std::isfinite(migradMinimum.Fval()) || calls() >= static_cast<int>(maxfcn)) return false;
      NewtonPoint next;
      next.X = migradMinimum.State().X;
      fcn.Derivatives(next);
      if (!(next.Fval <= cur.Fval + 10. * eps * std::fabs(cur.Fval))) return false;
      cur = next;
      rescale();
      model = ModelAt(cur, scale);
      if (!model.PosDef) return false;
      radius = -1.;
      stalls = 0;
      return true;
   };
   // The state reached when Newton cannot go on: Migrad's minimum when it
   // took over and is not higher, else the point reached (invalid unless
   // its Hessian is positive-definite and the decrement small).
   auto stopped = [&](FunctionMinimum::Status status) {
      fDecrement = model.Decrement;
      if (migradTookOver && migradMinimum.Fval() <= cur.Fval) return finish(migradMinimum);
      MinimumState st = StateAt(cur, model, scale, calls());
      // A positive-definite Hessian with the decrement above its goal is no
      // converged minimum either.
      if (model.PosDef && status == FunctionMinimum::MnValid) status = FunctionMinimum::MnAboveMaxEdm;
      result.Add(st, status);
      return finish(result);
   };

   // The model's matrix is the exact Hessian at cur (fresh) or that of an
   // earlier point updated with the steps since.
   bool fresh = true;
   unsigned int updates = 0;
   int failedOnUpdates = 0;
   auto refresh = [&]() {
      fcn.Derivatives(cur);
      fresh = true;
      updates = 0;
      failedOnUpdates = 0;
      rescale();
      model = ModelAt(cur, scale);
   };

   for (;;) {
      ++fIterations;
      if (model.PosDef && model.Decrement < goal) {
         // Only the exact Hessian says converged.
         if (!fresh) {
            refresh();
            continue;
         }
         fConverged = true;
         fDecrement = model.Decrement;
         result.Add(StateAt(cur, model, scale, calls()));
         return finish(result);
      }
      if (calls() >= static_cast<int>(maxfcn)) {
         if (!fresh) refresh();
         return stopped(FunctionMinimum::MnReachedCallLimit);
      }
      if (radius < 0.) {
         // The full Newton step, or without a positive-definite Hessian the
         // minimum of the model along the gradient (its norm where the
         // curvature there is not positive).
         double g2 = 0., ghg = 0.;
         for (unsigned int k = 0; k < n; ++k) {
            g2 += model.A[k] * model.A[k];
            ghg += model.Lambda[k] * model.A[k] * model.A[k];
         }
         radius = ghg > 0. ? g2 * std::sqrt(g2) / ghg : std::sqrt(g2);
         if (!(radius > 0.) || !std::isfinite(radius)) radius = 1.;
         if (model.PosDef) {
            double s = 0.;
            for (unsigned int k = 0; k < n; ++k) s += model.A[k] * model.A[k] / (model.Lambda[k] * model.Lambda[k]);
            radius = std::sqrt(s);
         }
      }
      const ModelStep step = SolveTrustRegion(model, radius);
      const double noise = 10. * eps * std::max(std::fabs(cur.Fval), 1.);
      // Nothing left downhill at second order, or a region too small to
      // move in: a flat or a negative direction at a stationary point, or a
      // model that no longer describes the function.
      const bool flat = step.Predicted < 0.05 * goal || !(step.Predicted > noise * 1e-3);
      if (flat || radius < 1e-12 || stalls >= 20) {
         if (!fresh) {
            refresh();
            continue;
         }
         if (fMigradTakesOver && !migradTookOver && takeOver()) {
            fresh = true;
            updates = 0;
            failedOnUpdates = 0;
            continue;
         }
         return stopped(FunctionMinimum::MnValid);
      }
      NewtonPoint trial;
      trial.X = cur.X;
      for (unsigned int i = 0; i < n; ++i) trial.X[i] += step.Y[i] / scale[i];
      fcn.ValueAndGradient(trial);
      const double actual = cur.Fval - trial.Fval;
      const double rho = actual / step.Predicted;
      const bool accept =
         std::isfinite(trial.Fval) && (rho > 1e-4 || (step.Predicted < 100. * noise && actual >= -noise));
      const double stepLength = Norm(step.Y);
      if (!std::isfinite(trial.Fval) || rho < 0.25) radius = 0.25 * stepLength;
      else if (rho > 0.75 && stepLength > 0.99 * radius) radius = 2. * radius;
      else if (step.Newton) radius = std::max(radius, stepLength);
      if (!accept) {
         // A model of updates that fails twice in a row is taken afresh.
         if (!fresh && ++failedOnUpdates >= 2) refresh();
         continue;
      }
      stalls = actual < 0.01 * goal ? stalls + 1 : 0;
      if (!std::isfinite(trial.Fval)) return stopped(FunctionMinimum::MnValid);
      std::vector<double> s(n), y(n);
      for (unsigned int i = 0; i < n; ++i) {
         s[i] = trial.X[i] - cur.X[i];
         y[i] = trial.Grad[i] - cur.Grad[i];
      }
      trial.Hess = std::move(cur.Hess);
      cur = std::move(trial);
      if (updates >= fMaxUpdates) {
         refresh();
         continue;
      }
      RankOneUpdate(cur.Hess, s, y);
      fresh = false;
      ++updates;
      failedOnUpdates = 0;
      rescale();
      model = ModelAt(cur, scale);
   }
}

} // namespace Minuit2
} // namespace ROOT
