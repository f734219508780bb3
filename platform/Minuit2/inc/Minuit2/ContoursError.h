#ifndef ROOT_Minuit2_ContoursError
#define ROOT_Minuit2_ContoursError

#include "Minuit2/MinosError.h"

#include <utility>
#include <vector>

namespace ROOT {
namespace Minuit2 {

/// A two-parameter confidence contour: its points in order around the
/// minimum and the MINOS errors of both parameters that start it.
class ContoursError {
public:
   ContoursError() = default;
   ContoursError(unsigned int parx, unsigned int pary, std::vector<std::pair<double, double>> points,
                 const MinosError& xmnos, const MinosError& ymnos, unsigned int nfcn, bool complete)
      : fParX(parx), fParY(pary), fPoints(std::move(points)), fXMinos(xmnos), fYMinos(ymnos), fNFcn(nfcn),
        fComplete(complete)
   {
   }

   const std::vector<std::pair<double, double>>& operator()() const { return fPoints; }
   const std::vector<std::pair<double, double>>& Points() const { return fPoints; }
   std::pair<double, double> XMinos() const { return fXMinos(); }
   std::pair<double, double> YMinos() const { return fYMinos(); }
   const MinosError& XMinosError() const { return fXMinos; }
   const MinosError& YMinosError() const { return fYMinos; }
   unsigned int Xpar() const { return fParX; }
   unsigned int Ypar() const { return fParY; }
   unsigned int NFcn() const { return fNFcn; }
   /// both MINOS errors valid and every requested point found
   bool IsValid() const { return fXMinos.IsValid() && fYMinos.IsValid() && fComplete; }

private:
   unsigned int fParX = 0, fParY = 0;
   std::vector<std::pair<double, double>> fPoints;
   MinosError fXMinos, fYMinos;
   unsigned int fNFcn = 0;
   bool fComplete = false;
};

} // namespace Minuit2
} // namespace ROOT

#endif
