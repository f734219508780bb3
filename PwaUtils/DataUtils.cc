/*
 * Implements construction, comparison and text output for the quantum-number records. Equality
 * goes through sameSpin with a small tolerance, while ordering goes through three-way helpers on
 * the exact values. Each derived record builds on its base: it first compares or prints the J^PC
 * part, then adds its own spins. The copying constructors read through the pointer they are given,
 * so it must not be empty.
 */
#include "PwaUtils/DataUtils.hh"

#include <cmath>
#include <sstream>

namespace {

// Spins are exact halves, so a tolerance only absorbs rounding in sums.
bool sameSpin(const Spin& a, const Spin& b) {
  // Different spins are at least 1/2 apart, far more than the tolerance, so 1/2 and 3/2 can never
  // be merged.
  return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= 1e-8;
}

// Three-way comparison on the exact values, for lexicographic orderings.
int compareSpin(const Spin& a, const Spin& b) {
  const double da = static_cast<double>(a);
  const double db = static_cast<double>(b);
  if (da < db) return -1;
  if (db < da) return 1;
  return 0;
}

int compareInt(int a, int b) { return a < b ? -1 : (b < a ? 1 : 0); }

int compareJPC(const jpcRes& a, const jpcRes& b) {
  // A nonzero result settles the order at once; zero means a tie and passes the decision to the
  // next field. For 1^-- against 1^+-, J ties and P gives -1, so C is never looked at.
  if (int c = compareSpin(a.J, b.J)) return c;
  if (int c = compareInt(a.P, b.P)) return c;
  return compareInt(a.C, b.C);
}

bool sameJPC(const jpcRes& a, const jpcRes& b) { return sameSpin(a.J, b.J) && a.P == b.P && a.C == b.C; }

}  // namespace

// ---------------------------------------------------------------- jpcRes

jpcRes::jpcRes(Spin j, int p, int c) : J(j), P(p), C(c) {}

// Copies the three values, so the new record keeps no link to the source object.
jpcRes::jpcRes(boost::shared_ptr<const jpcRes> theJPC) : J(theJPC->J), P(theJPC->P), C(theJPC->C) {}

jpcRes::~jpcRes() {}

bool jpcRes::operator==(const jpcRes& compare) const { return sameJPC(*this, compare); }

bool jpcRes::operator<(const jpcRes& compare) const { return compareJPC(*this, compare) < 0; }

std::string jpcRes::name() const {
  std::stringstream result;
  result << "J" << J << "P" << P << "C" << C;
  return result.str();
}

void jpcRes::print(std::ostream& os) const { os << "J=" << J << "\tP=" << P << "\tC=" << C; }

// ---------------------------------------------------------------- JPCLS

JPCLS::JPCLS(boost::shared_ptr<const jpcRes> theJPC, const Spin& theL, const Spin& theS)
    : jpcRes(theJPC), L(theL), S(theS) {}

// Passes the values to the three-number base constructor, which avoids making a temporary pointer
// to the base type.
JPCLS::JPCLS(boost::shared_ptr<const JPCLS> theJPCLS)
    : jpcRes(theJPCLS->J, theJPCLS->P, theJPCLS->C), L(theJPCLS->L), S(theJPCLS->S) {}

JPCLS::~JPCLS() {}

// Overrides the base comparison so that a record seen as jpcRes is still matched by J^PC alone.
// The overload below adds L and S and is chosen only when the other operand is known to be a
// JPCLS.
bool JPCLS::operator==(const jpcRes& compare) const { return sameJPC(*this, compare); }

bool JPCLS::operator==(const JPCLS& compare) const {
  return sameJPC(*this, compare) && sameSpin(L, compare.L) && sameSpin(S, compare.S);
}

bool JPCLS::operator<(const JPCLS& compare) const {
  // Here c is below zero when this record comes first, so J=1 against J=2 gives -1 and returns
  // true. Only a full J^PC tie reaches L, and only an L tie reaches S.
  if (int c = compareJPC(*this, compare)) return c < 0;
  if (int c = compareSpin(L, compare.L)) return c < 0;
  return compareSpin(S, compare.S) < 0;
}

std::string JPCLS::name() const {
  std::stringstream result;
  result << jpcRes::name() << "L" << L << "S" << S;
  return result.str();
}

void JPCLS::print(std::ostream& os) const {
  jpcRes::print(os);
  // The line is left open because JPCLSM::print calls this and appends its own fields.
  os << "\tL=" << L << "\tS=" << S;
}

// ---------------------------------------------------------------- JPCSM

JPCSM::JPCSM(boost::shared_ptr<const jpcRes> theJPC, const Spin& theS, const Spin& theM)
    : jpcRes(theJPC), S(theS), M(theM) {}

JPCSM::~JPCSM() {}

bool JPCSM::operator==(const jpcRes& compare) const { return sameJPC(*this, compare); }

bool JPCSM::operator==(const JPCSM& compare) const {
  return sameJPC(*this, compare) && sameSpin(S, compare.S) && sameSpin(M, compare.M);
}

bool JPCSM::operator<(const JPCSM& compare) const {
  if (int c = compareJPC(*this, compare)) return c < 0;
  if (int c = compareSpin(S, compare.S)) return c < 0;
  return compareSpin(M, compare.M) < 0;
}

std::string JPCSM::name() const {
  std::stringstream result;
  result << jpcRes::name() << "S" << S << "M" << M;
  return result.str();
}

void JPCSM::print(std::ostream& os) const {
  jpcRes::print(os);
  // Unlike the jpcRes and JPCLS forms, this one closes the line, and std::endl also flushes the
  // stream.
  os << "\tS=" << S << "\tM=" << M << std::endl;
}

// ---------------------------------------------------------------- JPCLSM

JPCLSM::JPCLSM(boost::shared_ptr<const JPCLS> theJPCLS, Spin theM, double theClebschG)
    : JPCLS(theJPCLS), M(theM), ClebschG(theClebschG) {}

JPCLSM::~JPCLSM() {}

bool JPCLSM::operator==(const jpcRes& compare) const { return sameJPC(*this, compare); }

bool JPCLSM::operator==(const JPCLSM& compare) const {
  // The coefficient is left out, so two records with the same quantum numbers are equal whatever
  // value each was given.
  return sameJPC(*this, compare) && sameSpin(L, compare.L) && sameSpin(S, compare.S) && sameSpin(M, compare.M);
}

bool JPCLSM::operator<(const JPCLSM& compare) const {
  if (int c = compareJPC(*this, compare)) return c < 0;
  if (int c = compareSpin(L, compare.L)) return c < 0;
  if (int c = compareSpin(S, compare.S)) return c < 0;
  return compareSpin(M, compare.M) < 0;
}

std::string JPCLSM::name() const {
  std::stringstream result;
  // Starts from the J^PC name and writes L and S itself, giving the same text as JPCLS::name
  // followed by M.
  result << jpcRes::name() << "L" << L << "S" << S << "M" << M;
  return result.str();
}

void JPCLSM::print(std::ostream& os) const {
  JPCLS::print(os);
  // The coefficient is written with the precision set on the stream, six significant digits by
  // default.
  os << "\tM=" << M << "\tClebschGordan=" << ClebschG << std::endl;
}
