/*
 * Evaluates the user's function at points in internal coordinates and counts the calls. With the
 * cache on, the shared buffer fExt holds the external image of the centre, and a probe overwrites
 * one or two entries, then puts them back. A full evaluation takes over the buffer, so the next
 * probe rebuilds the centre first.
 */
#include "Minuit2/MnFcn.h"

namespace ROOT {
namespace Minuit2 {

MnFcn::MnFcn(const FCNBase& fcn, const MnUserTransformation& trafo, int ncall)
   : fFCN(fcn), fTrafo(trafo), fNumCall(ncall), fExt(trafo.NParameters()), fCenterInt(trafo.VariableParameters()),
     fWork(trafo.VariableParameters())
{
   fTrafo.Transform(fCenterInt, fExt); // fixed parameters are in place from now on
}

double MnFcn::operator()(const std::vector<double>& x) const
{
   ++fNumCall;
   fTrafo.Transform(x, fExt);
   fCenterValid = false;
   fLastInt = x;
   return fFCN(fExt);
}

// Belongs directly after operator(), while fExt is still the image of fLastInt; SetCenter replaces
// fExt alone and would break the pair.
void MnFcn::RememberLastPoint() const
{
   if (!fUseCache) return;
   fSavedInt = fLastInt;
   fSavedExt = fExt;
   fHasSaved = true;
}

void MnFcn::SetCenter(const std::vector<double>& x) const
{
   fCenterInt = x;
   // Only an exact match may reuse the saved image in place of a transformation.
   if (fHasSaved && fSavedInt == x)
      fExt = fSavedExt;
   else
      fTrafo.Transform(x, fExt);
   fCenterValid = true;
}

void MnFcn::RestoreCenter() const
{
   fTrafo.Transform(fCenterInt, fExt);
   fCenterValid = true;
}

double MnFcn::AtCoordinate(unsigned int i, double xi) const
{
   if (!fUseCache) {
      fWork = fCenterInt;
      fWork[i] = xi;
      // operator() counts this call, hence no increment on this path.
      return (*this)(fWork);
   }
   if (!fCenterValid) RestoreCenter();
   ++fNumCall;
   const unsigned int e = fTrafo.ExtOfInt(i);
   const double saved = fExt[e];
   fExt[e] = fTrafo.Int2ext(i, xi);
   const double f = fFCN(fExt);
   fExt[e] = saved;
   return f;
}

double MnFcn::AtCoordinates(unsigned int i, double xi, unsigned int j, double xj) const
{
   if (!fUseCache) {
      fWork = fCenterInt;
      fWork[i] = xi;
      fWork[j] = xj;
      return (*this)(fWork);
   }
   if (!fCenterValid) RestoreCenter();
   ++fNumCall;
   const unsigned int ei = fTrafo.ExtOfInt(i), ej = fTrafo.ExtOfInt(j);
   const double savedi = fExt[ei], savedj = fExt[ej];
   fExt[ei] = fTrafo.Int2ext(i, xi);
   fExt[ej] = fTrafo.Int2ext(j, xj);
   const double f = fFCN(fExt);
   fExt[ei] = savedi;
   fExt[ej] = savedj;
   return f;
}

// pi and pj must be the external images of xi and xj: the cached path stores them directly,
// sparing two Int2ext calls, and never reads xi and xj.
double MnFcn::AtCoordinates(unsigned int i, double xi, double pi, unsigned int j, double xj, double pj) const
{
   if (!fUseCache) return AtCoordinates(i, xi, j, xj);
   if (!fCenterValid) RestoreCenter();
   ++fNumCall;
   const unsigned int ei = fTrafo.ExtOfInt(i), ej = fTrafo.ExtOfInt(j);
   const double savedi = fExt[ei], savedj = fExt[ej];
   fExt[ei] = pi;
   fExt[ej] = pj;
   const double f = fFCN(fExt);
   fExt[ei] = savedi;
   fExt[ej] = savedj;
   return f;
}

} // namespace Minuit2
} // namespace ROOT
