#ifndef QFT_RELATIVISTIC_QUANTUM_MECHANICS_SPIN_HH
#define QFT_RELATIVISTIC_QUANTUM_MECHANICS_SPIN_HH

#include <iosfwd>

// An exact integral or half-integral angular momentum (J, L, S, M, helicity):
// numerator over a denominator of 1 or 2.  The representation is not reduced
// (Spin(2, 2) has the value 1); every comparison goes through the double
// value, so Spin(2, 2) and Spin(1, 1) compare equal and are the same map key.
//
// Spin defines no comparison operators: ==, <, >= and the like (also against
// plain numbers) act on the converted doubles, and std::less<Spin> orders map
// keys by their values.
class Spin {
public:
  // The value 0 (numerator 0, denominator 1).
  Spin();
  // Stores both numbers unchanged; a denominator other than 1 or 2 ends the
  // process with a message on standard output.
  Spin(int numerator, int denominator);
  // Lowest terms: integral values get denominator 1, half-integral values
  // denominator 2 and an odd numerator.  Any other value ends the process.
  Spin(double value);
  Spin(const Spin& other);
  virtual ~Spin();

  Spin& operator=(const Spin& other);
  Spin& operator=(double value);

  int Numerator() const { return _numer; }
  int Denominator() const { return _denom; }
  double Value() const { return (double)_numer / (double)_denom; }
  // Same check of the denominator as Spin(int, int).
  void SetSpin(int numerator, int denominator);

  // Inline: every map lookup keyed by Spin goes through it.
  operator double() const { return (double)_numer / (double)_denom; }

  // Step the value by exactly one.  The postfix forms return the object
  // itself, already stepped, not a copy of the old value.
  Spin& operator++();
  Spin& operator++(int);
  Spin& operator--();
  Spin& operator--(int);

  // Exact sum and difference; the result must again be integral or
  // half-integral (it always is for two Spin values) and is in lowest terms.
  Spin& operator+=(const Spin& other);
  Spin& operator-=(const Spin& other);

  // "0", "2", "1/2", "-3/2", "2/2": numerator, then "/" and the denominator
  // when it is not 1.  No blanks, no line end.
  void Print(std::ostream& os) const;

private:
  void _Copy(const Spin& other);
  void _BuildFromDouble(double value);

  int _numer;
  int _denom;
};

std::ostream& operator<<(std::ostream& os, const Spin& spin);

#endif
