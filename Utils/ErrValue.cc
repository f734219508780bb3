/*
 * Propagates asymmetric errors through the four arithmetic operations, treating the operands as
 * independent. Sums and differences combine absolute errors in quadrature, products and quotients
 * combine relative ones, and the compound operators reuse the binary forms.
 */
#include "Utils/ErrValue.hh"

#include <cmath>

namespace {
// Squaring drops the signs, so errors act as magnitudes: 0.3 and 0.4 give 0.5.
double quadSum(double a, double b) { return std::sqrt(a * a + b * b); }

// Relative errors add in quadrature for a product or a quotient; each side
// (upper, lower) is propagated on its own.
double relQuad(double value, double errA, double a, double errB, double b) {
  double ra = (a != 0.) ? errA / a : 0.;
  double rb = (b != 0.) ? errB / b : 0.;
  return std::fabs(value) * quadSum(ra, rb);
}
}  // namespace

ErrValue& ErrValue::operator=(ErrValue& other) {
  if (&other != this) {
    meanValue = other.meanValue;
    plus = other.plus;
    minus = other.minus;
  }
  return *this;
}

ErrValue ErrValue::operator+(ErrValue& other) const {
  return ErrValue(meanValue + other.meanValue, quadSum(plus, other.plus), quadSum(minus, other.minus));
}

ErrValue ErrValue::operator-(ErrValue& other) const {
  return ErrValue(meanValue - other.meanValue, quadSum(plus, other.plus), quadSum(minus, other.minus));
}

ErrValue ErrValue::operator*(ErrValue& other) const {
  double value = meanValue * other.meanValue;
  return ErrValue(value, relQuad(value, plus, meanValue, other.plus, other.meanValue),
                  relQuad(value, minus, meanValue, other.minus, other.meanValue));
}

ErrValue ErrValue::operator/(ErrValue& other) const {
  // The other mean must be non-zero for a finite result.
  double value = meanValue / other.meanValue;
  return ErrValue(value, relQuad(value, plus, meanValue, other.plus, other.meanValue),
                  relQuad(value, minus, meanValue, other.minus, other.meanValue));
}

ErrValue& ErrValue::operator+=(ErrValue& other) {
  // The result is complete before *this changes, so an object may be combined with itself.
  ErrValue sum = *this + other;
  return *this = sum;
}
ErrValue& ErrValue::operator-=(ErrValue& other) {
  ErrValue diff = *this - other;
  return *this = diff;
}
ErrValue& ErrValue::operator*=(ErrValue& other) {
  ErrValue prod = *this * other;
  return *this = prod;
}
ErrValue& ErrValue::operator/=(ErrValue& other) {
  ErrValue quot = *this / other;
  return *this = quot;
}

std::ostream& operator<<(std::ostream& os, const ErrValue& value) {
  return os << value.mean() << "+" << value.plusErr() << "-" << value.minusErr();
}
