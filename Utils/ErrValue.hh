/*
 * Holds a central value with an upper and a lower error, and declares arithmetic that carries both
 * errors along. Comparisons look at the central value alone, so two values with equal means but
 * different errors are neither less nor greater than each other.
 */
#ifndef UTILS_ERRVALUE_HH
#define UTILS_ERRVALUE_HH

#include <ostream>

// A measured value with separate upper and lower errors (a particle's mass or
// width).  Upper errors combine only with upper errors, lower with lower.
class ErrValue {
public:
  // Gives zero with zero errors, from the member initializers.
  ErrValue() = default;
  ErrValue(double value, double errPlus, double errMinus)
      : meanValue(value), plus(errPlus), minus(errMinus) {}
  ErrValue(const ErrValue&) = default;

  double mean() const { return meanValue; }
  double plusErr() const { return plus; }
  double minusErr() const { return minus; }
  void mean(double value) { meanValue = value; }
  void plusErr(double err) { plus = err; }
  void minusErr(double err) { minus = err; }

  // Chosen for a non-const source; const objects and temporaries go to the defaulted overload
  // below.
  ErrValue& operator=(ErrValue& other);
  ErrValue& operator=(const ErrValue& other) = default;

  bool operator<(ErrValue& other) const { return meanValue < other.meanValue; }
  bool operator<=(ErrValue& other) const { return meanValue <= other.meanValue; }
  bool operator>(ErrValue& other) const { return meanValue > other.meanValue; }
  bool operator>=(ErrValue& other) const { return meanValue >= other.meanValue; }

  // The right operand must be a modifiable named object, as a temporary does not bind to this
  // reference.
  ErrValue operator+(ErrValue& other) const;
  ErrValue operator-(ErrValue& other) const;
  ErrValue operator*(ErrValue& other) const;
  ErrValue operator/(ErrValue& other) const;
  ErrValue& operator+=(ErrValue& other);
  ErrValue& operator-=(ErrValue& other);
  ErrValue& operator*=(ErrValue& other);
  ErrValue& operator/=(ErrValue& other);

private:
  double meanValue = 0.;
  double plus = 0.;
  double minus = 0.;
};

// "0.78265+0.00012-0.00012", in the stream's current format.
std::ostream& operator<<(std::ostream& os, const ErrValue& value);

#endif
