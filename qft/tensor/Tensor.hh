#ifndef QFT_TENSOR_TENSOR_HH
#define QFT_TENSOR_TENSOR_HH

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <type_traits>
#include <utility>

#include "qft/tensor/TensorGuard.hh"
#include "qft/tensor/TensorIndex.hh"

// Lorentz tensors of rank 0..15 with real components and the metric
// (+,-,-,-).  Component (i0, i1, ..., i5) lies at flat position
// i0 + 4*i1 + 16*i2 + ...: the first index varies fastest.  Index 0 is the
// time (energy) component, 1..3 are x, y, z.

// The zero of a component type.
template <typename T>
inline T zero() {
  return T(0);
}

// Component types of products and sums of tensors with different component
// types.
template <typename T, typename U>
struct MultType {
  typedef decltype(std::declval<T>() * std::declval<U>()) Type;
};
template <typename T, typename U>
struct AddType {
  typedef decltype(std::declval<T>() + std::declval<U>()) Type;
};

// The rank holder.
class Tensor_Base {
public:
  explicit Tensor_Base(int rank = 0) : _rank(rank) {}
  Tensor_Base(const Tensor_Base&) = default;
  Tensor_Base& operator=(const Tensor_Base&) = default;
  virtual ~Tensor_Base() {}

protected:
  int _rank;
};

template <typename T>
class Tensor : public Tensor_Base {
  static_assert(std::is_arithmetic<T>::value,
                "tensor components are plain numbers");
  template <typename U>
  friend class Tensor;

public:
  // Rank 0, one component of value 0.
  Tensor() : Tensor_Base(0), _data(_inline) { clearInline(); }
  // Rank `rank`, 4^rank zero components.
  explicit Tensor(int rank);
  Tensor(const Tensor& other);
  Tensor(Tensor&& other) noexcept;
  // Widening copy, e.g. Tensor<double> from Tensor<float>: same rank, each
  // component converted.
  template <typename U,
            typename = typename std::enable_if<
                !std::is_same<U, T>::value && std::is_arithmetic<U>::value &&
                (sizeof(U) <= sizeof(T))>::type>
  Tensor(const Tensor<U>& other);
  Tensor& operator=(const Tensor& other);
  Tensor& operator=(Tensor&& other) noexcept;
  virtual ~Tensor() { release(); }

  int Rank() const { return _rank; }
  int Size() const { return 1 << (2 * _rank); }
  // Resizes to 4^rank components: present components keep their flat
  // positions, new ones are zero.
  void SetRank(int rank);
  void Zero();

  // Checked access by flat position i0 + 4*i1 + ... (indices not given are
  // 0).  Only the flat position is checked, not each index.
  T& Element(int i0 = 0, int i1 = 0, int i2 = 0, int i3 = 0, int i4 = 0,
             int i5 = 0) {
    return data()[checkedPosition(i0, i1, i2, i3, i4, i5)];
  }
  const T& Element(int i0 = 0, int i1 = 0, int i2 = 0, int i3 = 0,
                   int i4 = 0, int i5 = 0) const {
    return data()[checkedPosition(i0, i1, i2, i3, i4, i5)];
  }
  T& operator()(int i0 = 0, int i1 = 0, int i2 = 0, int i3 = 0, int i4 = 0,
                int i5 = 0) {
    return data()[checkedPosition(i0, i1, i2, i3, i4, i5)];
  }
  const T& operator()(int i0 = 0, int i1 = 0, int i2 = 0, int i3 = 0,
                      int i4 = 0, int i5 = 0) const {
    return data()[checkedPosition(i0, i1, i2, i3, i4, i5)];
  }

  // Unchecked access at the flat position held by the index.
  T& Element(const TensorIndex& index) { return data()[index()]; }
  const T& Element(const TensorIndex& index) const { return data()[index()]; }
  T& operator()(const TensorIndex& index) { return data()[index()]; }
  const T& operator()(const TensorIndex& index) const {
    return data()[index()];
  }
  // Unchecked access at flat position p.
  T& operator[](int p) { return data()[p]; }
  const T& operator[](int p) const { return data()[p]; }

  // The Size() components in flat order.
  T* Data() { return data(); }
  const T* Data() const { return data(); }

  // Every component multiplied by the scalar x.
  template <typename U, typename = typename std::enable_if<
                            std::is_arithmetic<U>::value>::type>
  Tensor<typename MultType<T, U>::Type> operator*(const U& x) const;
  // Contract(t, 1).
  template <typename U>
  Tensor<typename MultType<T, U>::Type> operator*(const Tensor<U>& t) const {
    return Contract(t, 1);
  }
  // Contracts the last n indices of this tensor with the first n indices of
  // t, using the metric; n < 0 contracts every index of the lower-rank
  // tensor.  A rank-0 operand scales the other one.  n larger than either
  // rank aborts the process.
  template <typename U>
  Tensor<typename MultType<T, U>::Type> Contract(const Tensor<U>& t,
                                                 int n) const;
  // The contraction as the literal loop over all 4^(2n) index combinations
  // with a metric factor each.  Contract() takes a direct path for the
  // scalar product of two four-vectors and must agree with this one.
  template <typename U>
  Tensor<typename MultType<T, U>::Type> ContractIndexLoop(const Tensor<U>& t,
                                                          int n) const;

  // Component-wise sum; the ranks must be equal.
  template <typename U>
  Tensor<typename AddType<T, U>::Type> operator+(const Tensor<U>& t) const;

  // Lorentz transformations, in place.  Element (mu, nu) of a matrix is the
  // coefficient of the old component nu in the new component mu.
  //
  // Applies the rank-2 matrix lt to every index of the tensor.
  void Transform(const Tensor<double>& lt);
  // The literal loop over all output/input index pairs; Transform() takes a
  // direct path for four-vectors and must agree with this one.
  void TransformIndexLoop(const Tensor<double>& lt);
  // Boost with velocity (bx, by, bz) in units of c: a particle at rest
  // acquires velocity +b.  Each |b_i| must be below 1.
  void Boost(double bx, double by, double bz);
  // Boost into the rest frame of the rank-1 four-momentum p4.
  void Boost(const Tensor<double>& p4);
  // Rotation by +alpha (radians) about the z axis.
  void RotateZ(double alpha);
  // Rotation by +alpha (radians) about the y axis.
  void RotateY(double alpha);

  // Text form for logs, see operator<<.  Ranks above 2 are not printed.
  void Print(std::ostream& os) const;

  // The matrices of Boost(bx, by, bz), RotateZ and RotateY, built as rank-2
  // tensors.
  static Tensor<double> BoostMatrix(double bx, double by, double bz);
  static Tensor<double> RotateZMatrix(double alpha);
  static Tensor<double> RotateYMatrix(double alpha);

protected:
  T* data() { return _data; }
  const T* data() const { return _data; }

private:
  // Rank 0 and 1 (every four-vector) keep their components inside the
  // object: no allocation per four-vector.  Higher ranks own a heap block.
  // _data points to whichever holds them.
  static constexpr int kInline = 4;
  T _inline[kInline];
  T* _data;

  static int sizeOf(int rank) { return 1 << (2 * rank); }
  static void checkRank(int rank) {
    TENSOR_ASSERT(rank >= 0 && rank < 16, "__rank >= 0 && __rank < 16");
  }
  void clearInline() {
    for (int i = 0; i < kInline; ++i) _inline[i] = zero<T>();
  }
  void release() {
    if (_rank > 1) delete[] _data;
  }
  int checkedPosition(int i0, int i1, int i2, int i3, int i4, int i5) const {
    const int p = i0 + 4 * i1 + 16 * i2 + 64 * i3 + 256 * i4 + 1024 * i5;
    const bool valid = (p >= 0 && p < Size());
    TENSOR_REQUIRE(valid, "Error! Attempt to access non-existant Tensor element.",
                   "valid");
    return p;
  }
  // Applies a 4x4 matrix (element (mu, nu) at mu + 4*nu) to a tensor of any
  // rank; the direct path for rank 1.
  void applyMatrix(const double* lt);

  template <typename R>
  static void writeBoostMatrix(double bx, double by, double bz, R* lt);
  static void writeRotateZMatrix(double alpha, double* lt);
  static void writeRotateYMatrix(double alpha, double* lt);
};

// x * tensor: every component multiplied by x.
template <typename U, typename T,
          typename = typename std::enable_if<std::is_arithmetic<U>::value>::type>
inline Tensor<typename MultType<T, U>::Type> operator*(const U& x,
                                                       const Tensor<T>& t) {
  return t * x;
}

// Writes Print()'s text form and returns the stream.
template <typename T>
inline std::ostream& operator<<(std::ostream& os, const Tensor<T>& t) {
  t.Print(os);
  return os;
}

// The Minkowski metric: rank 2, diag(+1, -1, -1, -1).
class MetricTensor : public Tensor<double> {
public:
  MetricTensor() : Tensor<double>(2) {
    (*this)[0] = 1.0;
    (*this)[5] = -1.0;
    (*this)[10] = -1.0;
    (*this)[15] = -1.0;
  }
  virtual ~MetricTensor() {}
};

// ---------------------------------------------------------------------------
// Implementation

template <typename T>
Tensor<T>::Tensor(int rank) : Tensor_Base(rank) {
  checkRank(rank);
  clearInline();
  _data = rank <= 1 ? _inline : new T[sizeOf(rank)]();
}

template <typename T>
Tensor<T>::Tensor(const Tensor& other) : Tensor_Base(other) {
  std::memcpy(_inline, other._inline, sizeof(_inline));
  if (_rank <= 1) {
    _data = _inline;
  } else {
    _data = new T[sizeOf(_rank)];
    std::copy(other._data, other._data + sizeOf(_rank), _data);
  }
}

template <typename T>
Tensor<T>::Tensor(Tensor&& other) noexcept : Tensor_Base(other) {
  std::memcpy(_inline, other._inline, sizeof(_inline));
  if (_rank <= 1) {
    _data = _inline;
  } else {
    _data = other._data;
    other._rank = 0;
    other.clearInline();
    other._data = other._inline;
  }
}

template <typename T>
template <typename U, typename>
Tensor<T>::Tensor(const Tensor<U>& other) : Tensor_Base(other._rank) {
  clearInline();
  _data = _rank <= 1 ? _inline : new T[sizeOf(_rank)];
  const U* s = other.data();
  for (int i = 0, n = Size(); i < n; ++i) _data[i] = static_cast<T>(s[i]);
}

template <typename T>
Tensor<T>& Tensor<T>::operator=(const Tensor& other) {
  if (this == &other) return *this;
  if (other._rank <= 1) {
    release();
    _rank = other._rank;
    std::memcpy(_inline, other._inline, sizeof(_inline));
    _data = _inline;
  } else {
    if (_rank != other._rank) {
      T* block = new T[sizeOf(other._rank)];
      release();
      _data = block;
      _rank = other._rank;
    }
    std::copy(other._data, other._data + sizeOf(_rank), _data);
  }
  return *this;
}

template <typename T>
Tensor<T>& Tensor<T>::operator=(Tensor&& other) noexcept {
  if (this == &other) return *this;
  release();
  _rank = other._rank;
  std::memcpy(_inline, other._inline, sizeof(_inline));
  if (_rank <= 1) {
    _data = _inline;
  } else {
    _data = other._data;
    other._rank = 0;
    other.clearInline();
    other._data = other._inline;
  }
  return *this;
}

template <typename T>
void Tensor<T>::SetRank(int rank) {
  checkRank(rank);
  if (rank == _rank) return;
  const int kept = std::min(Size(), sizeOf(rank));
  if (rank <= 1) {
    if (_rank > 1) {
      T* block = _data;
      clearInline();
      std::copy(block, block + kept, _inline);
      delete[] block;
      _data = _inline;
    } else {
      for (int i = kept; i < kInline; ++i) _inline[i] = zero<T>();
    }
  } else {
    T* block = new T[sizeOf(rank)]();
    std::copy(_data, _data + kept, block);
    release();
    _data = block;
  }
  _rank = rank;
}

template <typename T>
void Tensor<T>::Zero() {
  T* d = data();
  for (int i = 0, n = Size(); i < n; ++i) d[i] = zero<T>();
}

template <typename T>
template <typename U, typename>
Tensor<typename MultType<T, U>::Type> Tensor<T>::operator*(const U& x) const {
  typedef typename MultType<T, U>::Type R;
  Tensor<R> result(_rank);
  const T* s = data();
  R* d = result.data();
  for (int i = 0, n = Size(); i < n; ++i) d[i] = static_cast<R>(s[i] * x);
  return result;
}

template <typename T>
template <typename U>
Tensor<typename MultType<T, U>::Type> Tensor<T>::Contract(const Tensor<U>& t,
                                                          int n) const {
  typedef typename MultType<T, U>::Type R;
  if (_rank == 1 && t._rank == 1 && (n == 1 || n < 0)) {
    // Scalar product a0*b0 - a1*b1 - a2*b2 - a3*b3, terms formed and added
    // exactly as in the index loop.
    const T* a = _inline;
    const U* b = t._inline;
    Tensor<R> result;
    R sum = static_cast<R>(a[0] * b[0] * 1.0);
    sum = sum + static_cast<R>(a[1] * b[1] * -1.0);
    sum = sum + static_cast<R>(a[2] * b[2] * -1.0);
    sum = sum + static_cast<R>(a[3] * b[3] * -1.0);
    result._inline[0] = sum;
    return result;
  }
  return ContractIndexLoop(t, n);
}

template <typename T>
template <typename U>
Tensor<typename MultType<T, U>::Type> Tensor<T>::ContractIndexLoop(
    const Tensor<U>& t, int n) const {
  typedef typename MultType<T, U>::Type R;
  Tensor<R> result;
  MetricTensor g;
  const int r1 = _rank;
  const int r2 = t._rank;
  if (r1 == 0) return t * (*this)[0];
  if (r2 == 0) return (*this) * t[0];
  if (n > r1 || n > r2) {
    std::cout << "<Tensor::Contract> Error! Can't contract " << n
              << " between a " << r1 << " rank and a " << r2
              << " rank tensor." << std::endl;
    std::abort();
  }
  if (n < 0) n = std::min(r1, r2);
  const int rank = r1 + r2 - 2 * n;
  result.SetRank(rank);

  TensorIndex index(rank);
  TensorIndex indSummed(2 * n);
  TensorIndex ind1(r1);
  TensorIndex ind2(r2);
  const double* gm = g.Data();
  const int free1 = r1 - n;
  for (; index.IsValid(); ++index) {
    for (int k = 0; k < free1; ++k) ind1.SetIndex(k, index[k]);
    for (int k = n; k < r2; ++k) ind2.SetIndex(k, index[free1 + k - n]);
    int nterm = 0;
    for (indSummed.Reset(); indSummed.IsValid(); ++indSummed) {
      double gFactors = 1.0;
      for (int k = 0; k < n; ++k)
        gFactors *= gm[indSummed[k] + 4 * indSummed[n + k]];
      if (gFactors == 0.0) continue;
      for (int k = 0; k < n; ++k) {
        ind1.SetIndex(free1 + k, indSummed[k]);
        ind2.SetIndex(k, indSummed[n + k]);
      }
      const R term = static_cast<R>((*this)(ind1) * t(ind2) * gFactors);
      ++nterm;
      if (nterm == 1)
        result(index) = term;
      else
        result(index) = result(index) + term;
    }
  }
  return result;
}

template <typename T>
template <typename U>
Tensor<typename AddType<T, U>::Type> Tensor<T>::operator+(
    const Tensor<U>& t) const {
  typedef typename AddType<T, U>::Type R;
  TENSOR_REQUIRE(_rank == t._rank,
                 "Error! Attempt to add tensors w/ different ranks.",
                 "_rank == __tensor._rank");
  Tensor<R> result(_rank);
  const T* a = data();
  const U* b = t.data();
  R* d = result.data();
  for (int i = 0, n = Size(); i < n; ++i) d[i] = static_cast<R>(a[i] + b[i]);
  return result;
}

template <typename T>
void Tensor<T>::applyMatrix(const double* lt) {
  if (_rank == 0) return;
  if (_rank == 1) {
    // v'(mu) = sum over nu of lt(mu, nu) v(nu), zero coefficients skipped,
    // each step rounded to the component type as in the index loop.
    const T v[4] = {_inline[0], _inline[1], _inline[2], _inline[3]};
    for (int mu = 0; mu < 4; ++mu) {
      T out = zero<T>();
      bool first = true;
      for (int nu = 0; nu < 4; ++nu) {
        const double lamFact = 1.0 * lt[mu + 4 * nu];
        if (lamFact == 0.0) continue;
        if (first)
          out = static_cast<T>(v[nu] * lamFact);
        else
          out = static_cast<T>(v[nu] * lamFact + out);
        first = false;
      }
      _inline[mu] = out;
    }
    return;
  }
  Tensor<double> matrix(2);
  std::copy(lt, lt + 16, matrix.data());
  TransformIndexLoop(matrix);
}

template <typename T>
void Tensor<T>::Transform(const Tensor<double>& lt) {
  TENSOR_REQUIRE(lt.Rank() == 2,
                 "Error! Lorentz transformation tensor NOT rank 2.",
                 "__lt.Rank() == 2");
  applyMatrix(lt.Data());
}

template <typename T>
void Tensor<T>::TransformIndexLoop(const Tensor<double>& lt) {
  TENSOR_REQUIRE(lt.Rank() == 2,
                 "Error! Lorentz transformation tensor NOT rank 2.",
                 "__lt.Rank() == 2");
  if (_rank == 0) return;
  const Tensor<T> copy(*this);
  const double* m = lt.Data();
  TensorIndex index(_rank);
  TensorIndex indSummed(_rank);
  for (; index.IsValid(); ++index) {
    int nterm = 0;
    for (indSummed.Reset(); indSummed.IsValid(); ++indSummed) {
      double lamFact = 1.0;
      for (int k = 0; k < _rank; ++k) lamFact *= m[index[k] + 4 * indSummed[k]];
      if (lamFact == 0.0) continue;
      ++nterm;
      if (nterm == 1)
        (*this)(index) = static_cast<T>(copy(indSummed) * lamFact);
      else
        (*this)(index) =
            static_cast<T>(copy(indSummed) * lamFact + (*this)(index));
    }
    // No non-zero coefficient: the new component is 0, not the old value.
    if (nterm == 0) (*this)(index) = zero<T>();
  }
}

template <typename T>
template <typename R>
void Tensor<T>::writeBoostMatrix(double bx, double by, double bz, R* lt) {
  TENSOR_REQUIRE(
      (std::abs(bx) < 1) && (std::abs(by) < 1) && (std::abs(bz) < 1),
      "Error! Attempt to boost using invalid boost vector.",
      "(abs(__bx) < 1)&&(abs(__by)<1)&&(abs(__bz)<1)");
  const double gamma = 1.0 / std::sqrt(1.0 - bx * bx - by * by - bz * bz);
  const double gamFact = gamma * gamma / (gamma + 1.0);
  const double b[4] = {0.0, bx, by, bz};
  for (int i = 0; i < 16; ++i) lt[i] = 0.0;
  lt[0] = gamma;
  for (int i = 1; i < 4; ++i) {
    lt[0 + 4 * i] = gamma * b[i];
    lt[i + 4 * 0] = gamma * b[i];
    lt[i + 4 * i] = 1.0 + gamFact * b[i] * b[i];
    for (int j = i + 1; j < 4; ++j) {
      lt[i + 4 * j] = gamFact * b[i] * b[j];
      lt[j + 4 * i] = gamFact * b[i] * b[j];
    }
  }
}

template <typename T>
void Tensor<T>::writeRotateZMatrix(double alpha, double* lt) {
  const double ca = std::cos(alpha);
  const double sa = std::sin(alpha);
  for (int i = 0; i < 16; ++i) lt[i] = 0.0;
  lt[0 + 4 * 0] = 1.0;
  lt[1 + 4 * 1] = ca;
  lt[1 + 4 * 2] = -sa;
  lt[2 + 4 * 1] = sa;
  lt[2 + 4 * 2] = ca;
  lt[3 + 4 * 3] = 1.0;
}

template <typename T>
void Tensor<T>::writeRotateYMatrix(double alpha, double* lt) {
  const double ca = std::cos(alpha);
  const double sa = std::sin(alpha);
  for (int i = 0; i < 16; ++i) lt[i] = 0.0;
  lt[0 + 4 * 0] = 1.0;
  lt[1 + 4 * 1] = ca;
  lt[1 + 4 * 3] = sa;
  lt[2 + 4 * 2] = 1.0;
  lt[3 + 4 * 1] = -sa;
  lt[3 + 4 * 3] = ca;
}

template <typename T>
Tensor<double> Tensor<T>::BoostMatrix(double bx, double by, double bz) {
  Tensor<double> lt(2);
  writeBoostMatrix(bx, by, bz, lt.data());
  return lt;
}

template <typename T>
Tensor<double> Tensor<T>::RotateZMatrix(double alpha) {
  Tensor<double> lt(2);
  writeRotateZMatrix(alpha, lt.data());
  return lt;
}

template <typename T>
Tensor<double> Tensor<T>::RotateYMatrix(double alpha) {
  Tensor<double> lt(2);
  writeRotateYMatrix(alpha, lt.data());
  return lt;
}

// The transformations build their matrix on the stack: no allocation for
// four-vectors.
template <typename T>
void Tensor<T>::Boost(double bx, double by, double bz) {
  double lt[16];
  writeBoostMatrix(bx, by, bz, lt);
  applyMatrix(lt);
}

template <typename T>
void Tensor<T>::Boost(const Tensor<double>& p4) {
  TENSOR_REQUIRE(p4.Rank() == 1, "Error! 4-momentum NOT rank 1.",
                 "__p4.Rank() == 1");
  Boost(-p4(1) / p4(0), -p4(2) / p4(0), -p4(3) / p4(0));
}

template <typename T>
void Tensor<T>::RotateZ(double alpha) {
  double lt[16];
  writeRotateZMatrix(alpha, lt);
  applyMatrix(lt);
}

template <typename T>
void Tensor<T>::RotateY(double alpha) {
  double lt[16];
  writeRotateYMatrix(alpha, lt);
  applyMatrix(lt);
}

template <typename T>
void Tensor<T>::Print(std::ostream& os) const {
  const T* d = data();
  switch (_rank) {
    case 0:
      os << "{Rank = 0 " << d[0] << " }";
      break;
    case 1:
      os << "{Rank = 1 ( " << d[0] << "," << d[1] << "," << d[2] << ","
         << d[3] << ") } ";
      break;
    case 2:
      os << "{Rank = 2 ";
      for (int mu = 0; mu < 4; ++mu) {
        if (mu > 0) os << ",";
        os << "(";
        for (int nu = 0; nu < 4; ++nu) {
          if (nu > 0) os << ",";
          os << d[mu + 4 * nu];
        }
        os << ")";
      }
      os << "}";
      break;
    default:
      std::cout << "<Tensor::Print(ostream&)> Error! Can NOT print a Tensor "
                   "with "
                << " Rank > 2." << std::endl;
      break;
  }
}

#endif
