/*
 * Streams the library's enums and condenses member comparisons into one verdict. The mode enums go
 * out as plain integers through writeEnum() and come back through readEnum(), which checks the
 * upper bound. An expectation is written by name instead, since it ends up in the messages that
 * evaluateDiscrepancies() builds.
 */
#include "GEnums.hpp"
#include "GExpectationChecksT.hpp"

#include <istream>
#include <ostream>

namespace Gem {
namespace GenEvA {

namespace {

template <typename E>
std::ostream& writeEnum(std::ostream& o, const E& e) {
  return o << static_cast<boost::uint16_t>(e);
}

// Reads the integer value; values outside [0, maxValue] fail the stream.
template <typename E>
std::istream& readEnum(std::istream& i, E& e, boost::uint16_t maxValue) {
  // On a failed read or a value that is too large, e keeps its former value; callers have to test
  // the stream.
  boost::uint16_t v = 0;
  if (i >> v) {
    if (v <= maxValue)
      e = static_cast<E>(v);
    else
      i.setstate(std::ios::failbit);
  }
  return i;
}

} // namespace

std::ostream& operator<<(std::ostream& o, const serializationMode& m) { return writeEnum(o, m); }
// The last argument is the largest value accepted: 2 is read, 3 sets failbit. It has to grow with
// the enum.
std::istream& operator>>(std::istream& i, serializationMode& m) { return readEnum(i, m, 2); }
std::ostream& operator<<(std::ostream& o, const recoScheme& m) { return writeEnum(o, m); }
std::istream& operator>>(std::istream& i, recoScheme& m) { return readEnum(i, m, 2); }
std::ostream& operator<<(std::ostream& o, const sortingMode& m) { return writeEnum(o, m); }
std::istream& operator>>(std::istream& i, sortingMode& m) { return readEnum(i, m, 2); }
std::ostream& operator<<(std::ostream& o, const infoMode& m) { return writeEnum(o, m); }
std::istream& operator>>(std::istream& i, infoMode& m) { return readEnum(i, m, 2); }

} // namespace GenEvA

namespace Util {

std::ostream& operator<<(std::ostream& o, const expectation& e) {
  switch (e) {
    case CE_FP_SIMILARITY: return o << "CE_FP_SIMILARITY";
    case CE_EQUALITY: return o << "CE_EQUALITY";
    case CE_INEQUALITY: return o << "CE_INEQUALITY";
  }
  // Reached for a value outside the named ones, which is then printed as a number.
  return o << static_cast<int>(e);
}

namespace POD {

// An empty optional means that a member met the expectation. Returns none if the object as a whole
// meets it, otherwise the message.
boost::optional<std::string> evaluateDiscrepancies(
    const std::string& className, const std::string& caller,
    const std::vector<boost::optional<std::string> >& deviations,
    const expectation& e) {
  std::string messages;
  std::size_t nDeviations = 0;
  for (const auto& d : deviations) {
    if (!d) continue;
    ++nDeviations;
    // An entry with an empty text still counts as a deviation; it just adds no line.
    if (!d->empty()) messages += "\n" + *d;
  }
  // Here a deviation is a member found equal. With 5 members, 4 deviations still mean unequal
  // objects, and only 5 of 5 fail. An empty list fails as well, since nothing was found to differ.
  if (e == CE_INEQUALITY) {
    // Unequal as soon as one member check found a difference.
    if (nDeviations < deviations.size()) return boost::none;
    return "Expectation of inequality not met in " + className + " (called by " + caller +
           "): all checked members are equal";
  }
  if (nDeviations == 0) return boost::none;
  std::ostringstream os;
  os << "Expectation " << e << " not met in " << className << " (called by " << caller << "):" << messages;
  return os.str();
}

} // namespace POD
} // namespace Util
} // namespace Gem
