#ifndef ROOT_Minuit2_MnUserCovariance
#define ROOT_Minuit2_MnUserCovariance

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ROOT {
namespace Minuit2 {

/// Symmetric covariance matrix of the free parameters (row i = i-th free
/// parameter). Stored as Minuit2 stores it: the upper triangle packed by
/// columns, element (i, j) with i <= j at i + j (j + 1) / 2, n (n + 1) / 2
/// numbers in all.
class MnUserCovariance {
public:
   MnUserCovariance() = default;
   explicit MnUserCovariance(unsigned int n) : fNRow(n), fData(static_cast<std::size_t>(n) * (n + 1) / 2, 0.) {}
   /// From the packed upper triangle (n (n + 1) / 2 numbers).
   MnUserCovariance(const std::vector<double>& data, unsigned int n) : fNRow(n), fData(data)
   {
      if (data.size() != static_cast<std::size_t>(n) * (n + 1) / 2)
         throw std::invalid_argument("MnUserCovariance: data must hold n (n + 1) / 2 numbers");
   }

   double operator()(unsigned int row, unsigned int col) const { return fData[Index(row, col)]; }
   double& operator()(unsigned int row, unsigned int col) { return fData[Index(row, col)]; }
   /// Sets (row, col), which is also (col, row).
   void Set(unsigned int row, unsigned int col, double value) { fData[Index(row, col)] = value; }
   unsigned int Nrow() const { return fNRow; }
   unsigned int size() const { return static_cast<unsigned int>(fData.size()); }
   /// The packed upper triangle.
   const std::vector<double>& Data() const { return fData; }
   void Scale(double f)
   {
      for (double& v : fData) v *= f;
   }
   /// The matrix without row and column i.
   MnUserCovariance WithoutRow(unsigned int i) const;

private:
   static std::size_t Index(unsigned int row, unsigned int col)
   {
      if (row > col) std::swap(row, col);
      return row + static_cast<std::size_t>(col) * (col + 1) / 2;
   }

   unsigned int fNRow = 0;
   std::vector<double> fData;
};

} // namespace Minuit2
} // namespace ROOT

#endif
