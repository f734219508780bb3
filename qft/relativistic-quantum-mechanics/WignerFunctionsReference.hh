#ifndef QFT_RELATIVISTIC_QUANTUM_MECHANICS_WIGNERFUNCTIONSREFERENCE_HH
#define QFT_RELATIVISTIC_QUANTUM_MECHANICS_WIGNERFUNCTIONSREFERENCE_HH

// The table forms of the Wigner functions written straight on the nested maps:
// the spin-1 recursion
//   d^j_mn = sum_{mu, nu} d^1_{mu nu} d^{j-1}_{m-mu, n-nu}
//            <j-1 m-mu; 1 mu | j m> <j-1 n-nu; 1 nu | j n>
// with every coupling coefficient computed afresh.  Slow, kept as the
// reference the fast table functions of WignerFunctions.hh are checked
// against.  Reading d[j-1][..][..] through operator[] inserts zero entries
// with |m| > j - 1 or |n| > j - 1 into the table.

#include "qft/relativistic-quantum-mechanics/WignerFunctions.hh"

namespace WignerReference {

void Wigner_d(const Spin& jmax, double beta, WignerdTable& d);
void Wigner_D(const Spin& jmax, double alpha, double beta, double gamma,
              WignerDTable& D);

}  // namespace WignerReference

#endif
