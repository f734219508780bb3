#ifndef EVOOMEGAPI_SERSPIN_HH
#define EVOOMEGAPI_SERSPIN_HH

// The archivable spin of evofit: a Spin (same numerator and denominator, same
// operations, the same 1e-5 tolerance and the same fatal checks) that Boost
// serialization writes as "_numer" and "_denom".  Maps keyed by serSpin order
// their keys by the double value, as maps keyed by Spin do.

#include "qft/relativistic-quantum-mechanics/Spin.hh"

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>

class serSpin : public Spin {
public:
  serSpin() {}
  serSpin(int numerator, int denominator) : Spin(numerator, denominator) {}
  serSpin(double value) : Spin(value) {}
  serSpin(const Spin& spin) : Spin(spin) {}
  serSpin(const serSpin& other) : Spin(other) {}
  ~serSpin() override {}

  serSpin& operator=(const serSpin& other) {
    Spin::operator=(other);
    return *this;
  }
  serSpin& operator=(double value) {
    Spin::operator=(value);
    return *this;
  }

  template <class Archive>
  void save(Archive& ar, const unsigned int) const {
    const int _numer = Numerator(), _denom = Denominator();
    ar << BOOST_SERIALIZATION_NVP(_numer) << BOOST_SERIALIZATION_NVP(_denom);
  }
  // An archive is input from outside: a denominator other than 1 or 2 is a
  // malformed archive (the exception of the reader), never the end of the
  // process that Spin's own check would be.
  template <class Archive>
  void load(Archive& ar, const unsigned int) {
    int _numer = 0, _denom = 1;
    ar >> BOOST_SERIALIZATION_NVP(_numer) >> BOOST_SERIALIZATION_NVP(_denom);
    if (_denom != 1 && _denom != 2)
      throw boost::archive::archive_exception(boost::archive::archive_exception::other_exception,
                                              "spin denominator other than 1 or 2");
    SetSpin(_numer, _denom);
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()
};

#endif
