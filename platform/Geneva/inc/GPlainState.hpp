// The plain form of what changes in an individual during a run: its
// fitness state, the values of its parameters and the state of their
// adaptors.  Everything else (the kind and order of the parameter objects,
// bounds, adaptor settings) is fixed by the individuals of the run, so the
// receiver reads a plain form into a copy of an individual of the same run,
// which also tells it what to expect and what to accept:
//
//   fitness        8 bytes IEEE-754, big-endian
//   dirty flag     1 byte (0 or 1)
//   value count    4 bytes, big-endian, then that many doubles
//   adaptor count  4 bytes, then per adaptor: a double (e.g. sigma) and a
//                  4-byte counter
//
// Reading checks every field against the receiving individual (counts,
// bounds, finite values, the adaptor's own range) before anything changes,
// so that a malformed or forged plain form leaves the individual as it was.
// No Boost archive is involved: the form is decoded field by field.
#ifndef GPLAINSTATE_HPP_
#define GPLAINSTATE_HPP_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Gem {
namespace GenEvA {

/// The state of one adaptor that changes during a run.
struct plainAdaptorState {
  double parameter = 0.;      ///< e.g. the sigma of a Gaussian adaptor
  std::uint32_t counter = 0;  ///< mutation rounds since the last adaption
};

/// The changing part of an individual, decoded.
struct plainState {
  double fitness = 0.;
  bool dirty = true;
  std::vector<double> values;
  std::vector<plainAdaptorState> adaptors;
};

/// Appends big-endian fields to a byte string.
void appendUint32(std::string& out, std::uint32_t v);
void appendUint64(std::string& out, std::uint64_t v);
void appendDouble(std::string& out, double v);

/// Reads big-endian fields from a byte range; every read is bounds-checked
/// and a failed read leaves the cursor where it was.
class plainReader {
 public:
  plainReader(const char* data, std::size_t size) : p_(data), n_(size), pos_(0) {}
  bool uint8(std::uint8_t& v);
  bool uint16(std::uint16_t& v);
  bool uint32(std::uint32_t& v);
  bool uint64(std::uint64_t& v);
  bool real(double& v);
  /// The next n bytes (not copied).
  bool bytes(std::size_t n, const char*& at);
  std::size_t remaining() const { return n_ - pos_; }
  bool atEnd() const { return pos_ == n_; }

 private:
  const char* p_;
  std::size_t n_;
  std::size_t pos_;
};

std::string encodePlainState(const plainState& s);
/// Decodes the syntax only (counts fit the bytes, nothing left over);
/// the receiving individual checks the values.  maxValues bounds the counts.
bool decodePlainState(const char* data, std::size_t size, std::size_t maxValues, plainState& out, std::string& why);

} // namespace GenEvA
} // namespace Gem

#endif
