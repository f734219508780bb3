#ifndef EVOOMEGAPI_EVOOMEGAPITESTSUPPORT_HH
#define EVOOMEGAPI_EVOOMEGAPITESTSUPPORT_HH

// Helpers of the evofit tests: archive round trips of each kind and coupling
// enumerations with chosen group sizes.

#include "Examples/evoPbarpToOmegaPi/OmegaPiArchives.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"

#include "GEnums.hpp"
#include "GMultiThreadedEA.hpp"
#include "Examples/evoPbarpToOmegaPi/GOmegaPiIndividual.hh"

#include <sstream>
#include <string>

namespace evofit_test {

inline const char* kindName(Gem::GenEvA::serializationMode kind) {
  return kind == Gem::GenEvA::TEXTSERIALIZATION ? "Text" : kind == Gem::GenEvA::XMLSERIALIZATION ? "Xml" : "Binary";
}

template <typename T>
std::string writeArchive(Gem::GenEvA::serializationMode kind, const char* name, const T& object) {
  std::ostringstream os;
  {
    if (kind == Gem::GenEvA::TEXTSERIALIZATION) {
      boost::archive::text_oarchive oa(os);
      oa << boost::serialization::make_nvp(name, object);
    } else if (kind == Gem::GenEvA::XMLSERIALIZATION) {
      boost::archive::xml_oarchive oa(os);
      oa << boost::serialization::make_nvp(name, object);
    } else {
      boost::archive::binary_oarchive oa(os);
      oa << boost::serialization::make_nvp(name, object);
    }
  }
  return os.str();
}

template <typename T>
void readArchive(Gem::GenEvA::serializationMode kind, const char* name, const std::string& text, T& object) {
  std::istringstream is(text);
  if (kind == Gem::GenEvA::TEXTSERIALIZATION) {
    boost::archive::text_iarchive ia(is);
    ia >> boost::serialization::make_nvp(name, object);
  } else if (kind == Gem::GenEvA::XMLSERIALIZATION) {
    boost::archive::xml_iarchive ia(is);
    ia >> boost::serialization::make_nvp(name, object);
  } else {
    boost::archive::binary_iarchive ia(is);
    ia >> boost::serialization::make_nvp(name, object);
  }
}

// What object is after writing and reading it back into `loaded`.
template <typename T>
T roundTrip(Gem::GenEvA::serializationMode kind, const T& object, T loaded = T()) {
  readArchive(kind, "object", writeArchive(kind, "object", object), loaded);
  return loaded;
}

// The couplings of jmax with each group cut to its first n records.
class TrimmedStates : public pbarpToOmegaPi0States {
public:
  TrimmedStates(unsigned int jmax, size_t nS, size_t nT0, size_t nT1)
      : pbarpToOmegaPi0States(boost::shared_ptr<pbarpStates>(new pbarpStates(static_cast<int>(jmax)))) {
    _JPCLSomegaProdSinglet.resize(std::min(nS, _JPCLSomegaProdSinglet.size()));
    _JPCLSomegaProdTripletM0.resize(std::min(nT0, _JPCLSomegaProdTripletM0.size()));
    _JPCLSomegaProdTripletM1.resize(std::min(nT1, _JPCLSomegaProdTripletM1.size()));
  }
};

inline boost::shared_ptr<const pbarpToOmegaPi0States> trimmedStates(unsigned int jmax, size_t nS, size_t nT0,
                                                                    size_t nT1) {
  return boost::shared_ptr<const pbarpToOmegaPi0States>(new TrimmedStates(jmax, nS, nT0, nT1));
}

// The serial algorithm for 0 threads, else the multi-threaded one with that
// many evaluation threads; each evaluation's likelihood stays on its thread.
inline boost::shared_ptr<Gem::GenEvA::GEvolutionaryAlgorithm> evolution(int threads) {
  boost::shared_ptr<Gem::GenEvA::GEvolutionaryAlgorithm> ea;
  if (threads == 0) {
    ea.reset(new Gem::GenEvA::GEvolutionaryAlgorithm());
  } else {
    boost::shared_ptr<Gem::GenEvA::GMultiThreadedEA> mt(new Gem::GenEvA::GMultiThreadedEA());
    mt->setNThreads(static_cast<boost::uint8_t>(threads));
    ea = mt;
  }
  Gem::GenEvA::GOmegaPiIndividual::setSerialLikelihood(threads != 0);
  return ea;
}

}  // namespace evofit_test

#endif
