#ifndef QFT_RELATIVISTIC_QUANTUM_MECHANICS_WIGNERFUNCTIONS_HH
#define QFT_RELATIVISTIC_QUANTUM_MECHANICS_WIGNERFUNCTIONS_HH

// Wigner rotation functions in the standard convention
//   D^j_mn(alpha, beta, gamma) = exp(-i m alpha) d^j_mn(beta) exp(-i n gamma),
//   d^j_mn(-beta) = d^j_nm(beta),  d^1_10(beta) = -sin(beta)/sqrt(2),
// with the Condon-Shortley phase of Clebsch().  Angles in radians.

#include "qft/relativistic-quantum-mechanics/Spin.hh"

#include <complex>
#include <cstddef>
#include <map>
#include <vector>

// Tables indexed [j][m][n].  A table filled for jmax holds every j of the
// same kind as jmax (0, 1, ..., jmax or 1/2, 3/2, ..., jmax) and every
// m, n = -j, ..., j.  Read tables shared between threads with find(), never
// with operator[], which inserts.
typedef std::map<Spin, std::map<Spin, std::map<Spin, double> > > WignerdTable;
typedef std::map<Spin, std::map<Spin, std::map<Spin, std::complex<double> > > >
    WignerDTable;

// d^j_mn(beta).  Arguments with j < 0, |m| > j or |n| > j give 0 after a
// message on standard error (the program continues).
double Wigner_d(const Spin& j, const Spin& m, const Spin& n, double beta);

// Clears d and fills it for all spins up to jmax.
void Wigner_d(const Spin& jmax, double beta,
              std::map<Spin, std::map<Spin, std::map<Spin, double> > >& d);

// D^j_mn(alpha, beta, gamma).  Note the order: angles first, spins last.
std::complex<double> Wigner_D(double alpha, double beta, double gamma,
                              const Spin& j, const Spin& m, const Spin& n);

// Fills D for all spins up to jmax, maximal spin first.  D is not cleared:
// entries outside the range filled keep what they held.
void Wigner_D(const Spin& jmax, double alpha, double beta, double gamma,
              std::map<Spin, std::map<Spin, std::map<Spin, std::complex<double> > > >& D);

// The single-value D^j_mn(alpha, beta, gamma) for n keys at once, key k
// given doubled as (twoJMN[3k], twoJMN[3k + 1], twoJMN[3k + 2]), into
// out[k]: the same values to the last bit, with the cosines, sines, powers
// and phases that the keys share computed once.  Illegal keys give 0 after
// the message of Wigner_d.
void Wigner_D(double alpha, double beta, double gamma, const int* twoJMN, std::size_t n,
              std::complex<double>* out);

// The values of the table form for jmax in its key order (j, then m, then
// n, ascending), the same values to the last bit, without the maps.
void Wigner_D(const Spin& jmax, double alpha, double beta, double gamma, std::vector<std::complex<double> >& values);

#endif
