/*
 * Stores a spin as an integer numerator over 1 or 2. Explicit fractions pass checkDenominator and
 * are kept unreduced, while doubles and the results of += and -= go through _BuildFromDouble,
 * which gives lowest terms. Input that fails either check prints a message and aborts the process.
 */
#include "qft/relativistic-quantum-mechanics/Spin.hh"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

[[noreturn]] void failAssertion(const char* condition) {
  // An explicit abort: the guard must hold in optimised builds as well.
  std::fprintf(stderr, "Spin: Assertion `%s' failed.\n", condition);
  std::abort();
}

void checkDenominator(int denominator) {
  if (denominator == 1 || denominator == 2) return;
  // std::endl matters here: abort does not flush streams, so the message could be lost without it.
  std::cout << "Error! Attempt to create a spin object with denominator = "
            << denominator << ". Must be either 1 or 2." << std::endl;
  failAssertion("_denom == 1 || _denom == 2");
}

}  // namespace

Spin::Spin() : _numer(0), _denom(1) {}

Spin::Spin(int numerator, int denominator) : _numer(numerator), _denom(denominator) {
  checkDenominator(denominator);
}

Spin::Spin(double value) : _numer(0), _denom(1) { _BuildFromDouble(value); }

Spin::Spin(const Spin& other) { _Copy(other); }

Spin::~Spin() {}

Spin& Spin::operator=(const Spin& other) {
  _Copy(other);
  return *this;
}

Spin& Spin::operator=(double value) {
  _BuildFromDouble(value);
  return *this;
}


void Spin::SetSpin(int numerator, int denominator) {
  checkDenominator(denominator);
  _numer = numerator;
  _denom = denominator;
}

// One whole step is _denom units of the numerator: 1/2 becomes 3/2 and 2/2 becomes 4/2.
Spin& Spin::operator++() {
  _numer += _denom;
  return *this;
}

Spin& Spin::operator++(int) { return ++(*this); }

Spin& Spin::operator--() {
  _numer -= _denom;
  return *this;
}

Spin& Spin::operator--(int) { return --(*this); }

Spin& Spin::operator+=(const Spin& other) {
  // Sums of integral and half-integral values are exact in double precision.
  _BuildFromDouble(double(*this) + double(other));
  return *this;
}

Spin& Spin::operator-=(const Spin& other) {
  _BuildFromDouble(double(*this) - double(other));
  return *this;
}

void Spin::Print(std::ostream& os) const {
  os << _numer;
  if (_denom != 1) os << "/" << _denom;
}

void Spin::_Copy(const Spin& other) {
  _numer = other._numer;
  _denom = other._denom;
}

void Spin::_BuildFromDouble(double x) {
  // Truncation to int is only defined inside the int range; NaN, infinities
  // and huge values are neither integral nor half-integral spins here.
  const bool representable = std::fabs(x) < (double)(INT_MAX / 2);
  // Half of INT_MAX, so that 2 * x below fits an int as well. NaN fails the comparison.
  if (representable) {
    const int i = (int)x;
    // Tried before the halves, so 2.0 becomes 2/1 and not 4/2. The cast truncates toward zero, so
    // the tolerance reaches only away from zero: 1.000001 is taken as 1, 0.999999 is refused.
    if (std::fabs(x - i) < 1e-5) {
      _numer = i;
      _denom = 1;
      return;
    }
    const double y = 2. * x;
    const int k = (int)y;
    if (std::fabs(y - k) < 1e-5) {
      _numer = k;
      _denom = 2;
      return;
    }
  }
  std::cout << "Error! Attempt to assign a Spin object the value " << x
            << " which is neither integral nor half-integral." << std::endl;
  std::abort();
}

std::ostream& operator<<(std::ostream& os, const Spin& spin) {
  spin.Print(os);
  return os;
}
