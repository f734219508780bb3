#ifndef QFT_TENSOR_TENSORINDEX_HH
#define QFT_TENSOR_TENSORINDEX_HH

#include "qft/tensor/TensorGuard.hh"

// Iterator over the components of a tensor of given rank.  All index values
// are packed into one integer, 2 bits per position (position k in bits 2k and
// 2k+1), so the packed value is the flat component position
// i0 + 4*i1 + 16*i2 + ...
class TensorIndex {
public:
  TensorIndex() : _rank(0), _index(0) {}
  explicit TensorIndex(unsigned int rank) : _rank(rank), _index(0) {
    TENSOR_ASSERT(rank < 16, "__rank < 16");
  }
  virtual ~TensorIndex() {}

  // Value (0..3) of index position k.
  int operator[](unsigned int k) const { return (_index >> (2 * k)) & 3; }
  // The packed index, i.e. the flat component position.
  int operator()() const { return _index; }

  // Both forms step to the next flat position and return the index itself.
  TensorIndex& operator++() {
    ++_index;
    return *this;
  }
  TensorIndex& operator++(int) {
    ++_index;
    return *this;
  }

  unsigned int Size() const { return _rank; }
  // Sets the rank; the packed index is kept.
  void Resize(unsigned int rank) {
    TENSOR_ASSERT(rank < 16, "__rank < 16");
    _rank = rank;
  }
  // Replaces the value of position k by v (0..3).
  void SetIndex(unsigned int k, int v) {
    _index = (_index & ~(3 << (2 * k))) | ((v & 3) << (2 * k));
  }
  // True until the index has run past the last of the 4^rank positions.
  bool IsValid() const { return (_index >> (2 * _rank)) == 0; }
  void Reset() { _index = 0; }

private:
  unsigned int _rank;
  int _index;
};

#endif
