#ifndef QFT_TENSOR_VECTOR4_HH
#define QFT_TENSOR_VECTOR4_HH

#include <cmath>

#include "qft/tensor/Tensor.hh"

// A four-vector (E, px, py, pz): a rank-1 tensor.  Component 0 is the energy,
// 1..3 are x, y, z.  Momenta are in GeV.  Being rank 1, its components live
// inside the object.
template <typename T>
class Vector4 : public Tensor<T> {
public:
  Vector4() : Tensor<T>(1) {}
  Vector4(T t, T x, T y, T z) : Tensor<T>(1) { SetV4(t, x, y, z); }
  Vector4(const Vector4& other) : Tensor<T>(other) {}
  virtual ~Vector4() {}

  Vector4& operator=(const Vector4& other) {
    Tensor<T>::operator=(other);
    return *this;
  }
  // The tensor must be of rank 1; its components are copied.
  Vector4& operator=(const Tensor<T>& tensor) {
    TENSOR_REQUIRE(
        tensor.Rank() == 1,
        "Error! Attempt to set Vector4 equal to a tensor w/ rank != 1",
        "__tensor.Rank() == 1");
    SetV4(tensor[0], tensor[1], tensor[2], tensor[3]);
    return *this;
  }

  void SetV4(T t, T x, T y, T z) {
    T* d = this->data();
    d[0] = t;
    d[1] = x;
    d[2] = y;
    d[3] = z;
  }

  T& X() { return this->data()[1]; }
  T& Y() { return this->data()[2]; }
  T& Z() { return this->data()[3]; }
  const T& X() const { return this->data()[1]; }
  const T& Y() const { return this->data()[2]; }
  const T& Z() const { return this->data()[3]; }
  T& Px() { return X(); }
  T& Py() { return Y(); }
  T& Pz() { return Z(); }
  const T& Px() const { return X(); }
  const T& Py() const { return Y(); }
  const T& Pz() const { return Z(); }

  // Length of the three-momentum.
  T P() const {
    const T* d = this->data();
    return std::sqrt(d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
  }
  T R() const { return P(); }
  // Minkowski square E^2 - p^2, the contraction of the vector with itself.
  T Mass2() const { return this->Contract(*this, 1)[0]; }
  // Not a number when Mass2() is negative.
  T Mass() const { return std::sqrt(Mass2()); }
  T M() const { return Mass(); }
  T CosTheta() const { return Z() / R(); }
  // Polar angle in [0, pi].
  T Theta() const { return std::acos(Z() / R()); }
  // Azimuth in [-pi, pi].
  T Phi() const { return std::atan2(Y(), X()); }
};

template <typename T>
inline Vector4<T> operator+(const Vector4<T>& a, const Vector4<T>& b) {
  Vector4<T> sum;
  sum = static_cast<const Tensor<T>&>(a) + static_cast<const Tensor<T>&>(b);
  return sum;
}

// Minkowski scalar product E1*E2 - p1.p2.
template <typename T>
inline T operator*(const Vector4<T>& a, const Vector4<T>& b) {
  return a.Contract(b, 1)[0];
}

#endif
