// Enumerations and default settings shared by the evolutionary-algorithm layer.
#ifndef GENUMS_HPP_
#define GENUMS_HPP_

#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include <boost/cstdint.hpp>

namespace Gem {
namespace GenEvA {

/// How individuals are written to archives when they travel over the network.
enum serializationMode {
  TEXTSERIALIZATION = 0,
  XMLSERIALIZATION = 1,
  BINARYSERIALIZATION = 2
};

/// How a child chooses the parent whose values it inherits.
enum recoScheme {
  DEFAULTRECOMBINE = 0,  ///< equal shares: child i inherits from parent i mod mu
  RANDOMRECOMBINE = 1,   ///< every parent equally likely
  VALUERECOMBINE = 2     ///< better-ranked parents more likely (weight 1/(rank+1))
};

/// Which individuals compete for the parent slots.
enum sortingMode {
  MUPLUSNU = 0,      ///< parents and children together
  MUCOMMANU = 1,     ///< children only
  MUNU1PRETAIN = 2   ///< children only, but the best parent stays if no child beats it
};

/// The moment at which the information function is called.
enum infoMode {
  INFOINIT = 0,
  INFOPROCESSING = 1,
  INFOEND = 2
};

// Enumerations are written and read as their integer values.
std::ostream& operator<<(std::ostream&, const serializationMode&);
std::istream& operator>>(std::istream&, serializationMode&);
std::ostream& operator<<(std::ostream&, const recoScheme&);
std::istream& operator>>(std::istream&, recoScheme&);
std::ostream& operator<<(std::ostream&, const sortingMode&);
std::istream& operator>>(std::istream&, sortingMode&);
std::ostream& operator<<(std::ostream&, const infoMode&);
std::istream& operator>>(std::istream&, infoMode&);

// Defaults of the algorithm and of the adaptors.
const std::size_t DEFAULTPOPULATIONSIZE = 100;
const std::size_t DEFAULTNPARENTS = 5;
const boost::uint32_t DEFAULTMAXIT = 1000;
const boost::uint32_t DEFAULTREPORTITER = 1;
const boost::uint32_t DEFAULTPROCESSINGCYCLES = 1;
const double DEFAULTSIGMA = 1.;
const double DEFAULTSIGMASIGMA = 0.001;
const double DEFAULTMINSIGMA = 0.0000001;
const double DEFAULTMAXSIGMA = 5.;
const double DEFAULTMUTPROB = 1.;
const boost::uint32_t DEFAULTADAPTIONTHRESHOLD = 1;
/// Sigma never shrinks below this, even with a minimum sigma of 0, so that
/// the multiplicative self-adaption can always grow it again.
const double SIGMAFLOOR = 1e-12;

} // namespace GenEvA

namespace Util {

/// What a comparison of two objects is expected to show.
enum expectation {
  CE_FP_SIMILARITY = 0,  ///< equal, floating-point values within a limit
  CE_EQUALITY = 1,       ///< equal in every member
  CE_INEQUALITY = 2      ///< different in at least one member
};

std::ostream& operator<<(std::ostream&, const expectation&);

const std::size_t DEFAULTARRAYSIZE = 1000;
const boost::uint16_t DEFAULTNPRODUCERTHREADS = 4;
const std::size_t DEFAULTFACTORYBUFFERSIZE = 64;

} // namespace Util
} // namespace Gem

#endif
