/*
 * Converts a plain state to bytes and back. The layout is the fitness (8 bytes), the dirty flag
 * (1), a value count (4) with 8 bytes per value, then an adaptor count (4) with 12 bytes per
 * adaptor. Numbers go most significant byte first, whatever the byte order of the machine.
 * Decoding runs through a plainReader, which refuses to read past the end.
 */
#include "GPlainState.hpp"

#include <cstring>

namespace Gem {
namespace GenEvA {

void appendUint32(std::string& out, std::uint32_t v) {
  // The highest byte goes first: 0x01020304 becomes 01 02 03 04.
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void appendUint64(std::string& out, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Copies the bit pattern rather than a decimal form, so the value returns exactly, including NaN
// and negative zero.
void appendDouble(std::string& out, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  appendUint64(out, bits);
}

bool plainReader::bytes(std::size_t n, const char*& at) {
  // Subtracting keeps the comparison free of overflow, which pos_ + n could suffer for a large n.
  // It relies on pos_ never exceeding n_; a refused read leaves the position alone.
  if (n > n_ - pos_) return false;
  at = p_ + pos_;
  pos_ += n;
  return true;
}

bool plainReader::uint8(std::uint8_t& v) {
  const char* at;
  if (!bytes(1, at)) return false;
  v = static_cast<std::uint8_t>(at[0]);
  return true;
}

bool plainReader::uint16(std::uint16_t& v) {
  const char* at;
  if (!bytes(2, at)) return false;
  // Going through uint8_t prevents sign extension where char is signed: a byte of 0x80 must count
  // as 128.
  v = static_cast<std::uint16_t>((static_cast<std::uint8_t>(at[0]) << 8) | static_cast<std::uint8_t>(at[1]));
  return true;
}

bool plainReader::uint32(std::uint32_t& v) {
  const char* at;
  if (!bytes(4, at)) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(at[i]);
  return true;
}

bool plainReader::uint64(std::uint64_t& v) {
  const char* at;
  if (!bytes(8, at)) return false;
  v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<std::uint8_t>(at[i]);
  return true;
}

bool plainReader::real(double& v) {
  std::uint64_t bits;
  if (!uint64(bits)) return false;
  std::memcpy(&v, &bits, sizeof v);
  return true;
}

std::string encodePlainState(const plainState& s) {
  std::string out;
  // Three values and one adaptor, for example, take 8 + 1 + 4 + 24 + 4 + 12 = 53 bytes.
  out.reserve(8 + 1 + 4 + 8 * s.values.size() + 4 + 12 * s.adaptors.size());
  appendDouble(out, s.fitness);
  out.push_back(s.dirty ? 1 : 0);
  appendUint32(out, static_cast<std::uint32_t>(s.values.size()));
  for (double v : s.values) appendDouble(out, v);
  appendUint32(out, static_cast<std::uint32_t>(s.adaptors.size()));
  for (const plainAdaptorState& a : s.adaptors) {
    appendDouble(out, a.parameter);
    appendUint32(out, a.counter);
  }
  return out;
}

// On failure why holds the reason and out may be partly filled, so callers must use out only after
// true.
bool decodePlainState(const char* data, std::size_t size, std::size_t maxValues, plainState& out, std::string& why) {
  plainReader r(data, size);
  std::uint8_t dirty = 0;
  std::uint32_t nValues = 0, nAdaptors = 0;
  if (!r.real(out.fitness) || !r.uint8(dirty) || !r.uint32(nValues)) {
    why = "plain state cut short";
    return false;
  }
  if (dirty > 1) {
    why = "plain state with a dirty flag other than 0 or 1";
    return false;
  }
  out.dirty = dirty == 1;
  // Both limits are tested before resize(), so a false count cannot cause a huge allocation.
  // Dividing avoids an overflowing product: 40 remaining bytes allow at most 5 values. The reads
  // below therefore cannot run short, and their results need no check.
  if (nValues > maxValues || nValues > r.remaining() / 8) {
    why = "plain state with more values than expected or sent";
    return false;
  }
  out.values.resize(nValues);
  for (double& v : out.values) r.real(v);
  if (!r.uint32(nAdaptors) || nAdaptors > maxValues + 1 || nAdaptors > r.remaining() / 12) {
    why = "plain state with a bad adaptor count";
    return false;
  }
  out.adaptors.resize(nAdaptors);
  for (plainAdaptorState& a : out.adaptors) {
    r.real(a.parameter);
    r.uint32(a.counter);
  }
  if (!r.atEnd()) {
    why = "plain state with bytes left over";
    return false;
  }
  return true;
}

} // namespace GenEvA
} // namespace Gem
