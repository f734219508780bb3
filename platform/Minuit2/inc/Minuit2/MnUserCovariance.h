#ifndef ROOT_Minuit2_MnUserCovariance
#define ROOT_Minuit2_MnUserCovariance

#include <vector>

namespace ROOT {
namespace Minuit2 {

/// Symmetric covariance matrix of the free parameters (row i = i-th free
/// parameter), stored in full.
class MnUserCovariance {
public:
   MnUserCovariance() = default;
   explicit MnUserCovariance(unsigned int n) : fNRow(n), fData(n * n, 0.) {}

   double operator()(unsigned int row, unsigned int col) const { return fData[row * fNRow + col]; }
   /// Sets both (row, col) and (col, row).
   void Set(unsigned int row, unsigned int col, double value)
   {
      fData[row * fNRow + col] = value;
      fData[col * fNRow + row] = value;
   }
   unsigned int Nrow() const { return fNRow; }
   /// Row-major n x n elements.
   const std::vector<double>& Data() const { return fData; }
   void Scale(double f)
   {
      for (double& v : fData) v *= f;
   }
   /// The matrix without row and column i.
   MnUserCovariance WithoutRow(unsigned int i) const;

private:
   unsigned int fNRow = 0;
   std::vector<double> fData;
};

} // namespace Minuit2
} // namespace ROOT

#endif
