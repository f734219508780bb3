#ifndef EVOOMEGAPI_SERVEC4_HH
#define EVOOMEGAPI_SERVEC4_HH

// The archivable four-vector of evofit: a Vector4 whose archive form is its
// component vector "_data" (E, px, py, pz).  The rank is not written: a
// serVec4 is always of rank 1.

#include "qft/tensor/Vector4.hh"

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/vector.hpp>

#include <vector>

template <typename T>
class serVec4 : public Vector4<T> {
public:
  serVec4() {}
  serVec4(T t, T x, T y, T z) : Vector4<T>(t, x, y, z) {}
  serVec4(const serVec4& other) : Vector4<T>(other) {}
  serVec4(const Vector4<T>& other) : Vector4<T>(other) {}
  ~serVec4() override {}

  serVec4& operator=(const serVec4& other) {
    Vector4<T>::operator=(other);
    return *this;
  }

  template <class Archive>
  void save(Archive& ar, const unsigned int) const {
    const Vector4<T>& v = *this;
    const std::vector<T> _data{v[0], v[1], v[2], v[3]};
    ar << BOOST_SERIALIZATION_NVP(_data);
  }
  template <class Archive>
  void load(Archive& ar, const unsigned int) {
    std::vector<T> _data;
    ar >> BOOST_SERIALIZATION_NVP(_data);
    if (_data.size() != 4)
      throw boost::archive::archive_exception(boost::archive::archive_exception::other_exception,
                                              "four-vector without four components");
    this->SetV4(_data[0], _data[1], _data[2], _data[3]);
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()
};

#endif
