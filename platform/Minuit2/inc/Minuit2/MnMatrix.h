#ifndef ROOT_Minuit2_MnMatrix
#define ROOT_Minuit2_MnMatrix

#include <cstddef>
#include <vector>

namespace ROOT {
namespace Minuit2 {

/// Symmetric n x n matrix in one contiguous row-major block. Callers keep it
/// symmetric; the full storage keeps the inner loops simple and vectorisable.
class MnSymMatrix {
public:
   MnSymMatrix() = default;
   explicit MnSymMatrix(unsigned int n) : fN(n), fData(static_cast<std::size_t>(n) * n, 0.) {}

   unsigned int Nrow() const { return fN; }
   double operator()(unsigned int i, unsigned int j) const { return fData[static_cast<std::size_t>(i) * fN + j]; }
   double& operator()(unsigned int i, unsigned int j) { return fData[static_cast<std::size_t>(i) * fN + j]; }
   const double* Row(unsigned int i) const { return fData.data() + static_cast<std::size_t>(i) * fN; }
   double* Row(unsigned int i) { return fData.data() + static_cast<std::size_t>(i) * fN; }
   void SetZero() { fData.assign(fData.size(), 0.); }
   void Resize(unsigned int n)
   {
      fN = n;
      fData.assign(static_cast<std::size_t>(n) * n, 0.);
   }

private:
   unsigned int fN = 0;
   std::vector<double> fData;
};

/// out = m * v (out must have the size of v).
void MatVec(const MnSymMatrix& m, const std::vector<double>& v, std::vector<double>& out);
/// v^T m v
double Similarity(const MnSymMatrix& m, const std::vector<double>& v);
double Dot(const std::vector<double>& a, const std::vector<double>& b);
/// Sum of |m_ij| over the upper triangle including the diagonal.
double UpperTriangleAbsSum(const MnSymMatrix& m);
/// In-place inverse: scaled to unit diagonal, Gauss-Jordan sweep without
/// pivoting. Returns false (matrix unusable) on a negative diagonal element
/// or a zero pivot.
bool Invert(MnSymMatrix& m);
/// Eigenvalues of a symmetric matrix, ascending (Householder tridiagonal
/// reduction and QL iteration). precision is the relative size below which
/// an off-diagonal element of the tridiagonal form counts as zero; Minuit's
/// positive-definite test uses 1e-6.
std::vector<double> Eigenvalues(const MnSymMatrix& m, double precision = 1e-6);

} // namespace Minuit2
} // namespace ROOT

#endif
