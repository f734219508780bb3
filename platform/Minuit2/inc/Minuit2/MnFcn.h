#ifndef ROOT_Minuit2_MnFcn
#define ROOT_Minuit2_MnFcn

#include "Minuit2/FCNBase.h"
#include "Minuit2/MnUserTransformation.h"

#include <vector>

namespace ROOT {
namespace Minuit2 {

/// The user function seen from internal coordinates, counting every call.
///
/// Finite differences move one or two coordinates around a centre point.
/// SetCenter caches the external image of the centre so that such a probe
/// transforms only the moved coordinates; the external vector is then
/// identical to a full transformation, element by element. With the cache
/// disabled every probe transforms the whole vector (the reference path).
class MnFcn {
public:
   MnFcn(const FCNBase& fcn, const MnUserTransformation& trafo, int ncall = 0);

   double operator()(const std::vector<double>& x) const;
   void SetCenter(const std::vector<double>& x) const;
   /// f at the centre with coordinate i set to xi.
   double AtCoordinate(unsigned int i, double xi) const;
   /// f at the centre with coordinates i and j set to xi and xj.
   double AtCoordinates(unsigned int i, double xi, unsigned int j, double xj) const;
   /// The same with the external images pi = ext(xi), pj = ext(xj) known.
   double AtCoordinates(unsigned int i, double xi, double pi, unsigned int j, double xj, double pj) const;

   /// Keeps the point of the last full call; a later SetCenter at exactly
   /// that point reuses its external vector instead of transforming again.
   void RememberLastPoint() const;

   int NumOfCalls() const { return fNumCall; }
   double Up() const { return fFCN.Up(); }
   const MnUserTransformation& Trafo() const { return fTrafo; }
   const FCNBase& Fcn() const { return fFCN; }

   /// Turns the centre cache off (for tests of the fast path).
   void SetUseCenterCache(bool use) const { fUseCache = use; }

private:
   void RestoreCenter() const;

   const FCNBase& fFCN;
   const MnUserTransformation& fTrafo;
   mutable int fNumCall;
   mutable bool fUseCache = true;
   mutable bool fCenterValid = false;
   mutable std::vector<double> fExt;       // external vector handed to the user
   mutable std::vector<double> fCenterInt; // internal centre (reference path)
   mutable std::vector<double> fWork;      // internal scratch (reference path)
   mutable std::vector<double> fLastInt;   // internal point of the last full call
   mutable std::vector<double> fSavedInt, fSavedExt; // remembered point and its image
   mutable bool fHasSaved = false;
};

} // namespace Minuit2
} // namespace ROOT

#endif
