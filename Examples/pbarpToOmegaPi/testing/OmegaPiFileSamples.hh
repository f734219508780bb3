// A generated sample written to event files and read back, as gradfit reads
// its files: the events of the fit tests then carry the files' precision.
#ifndef OMEGAPIFILESAMPLES_HH
#define OMEGAPIFILESAMPLES_HH

#include "Event/EventList.hh"
#include "Event/KelvoxReader.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiGenerator.hh"
#include "Utils/testing/ScopedTempDir.hh"

#include <boost/shared_ptr.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace omegapi_test {

inline boost::shared_ptr<const OmegaPiEventList> eventsThroughFiles(const GeneratedSamples& samples,
                                                                    unsigned int jmax, const std::string& prefix,
                                                                    int pbarMom = 600) {
  const ScopedTempDir folder(prefix);
  if (!writeEventFile(folder.file("data.dat"), samples.data) || !writeEventFile(folder.file("mc.dat"), samples.mc))
    throw std::runtime_error("cannot write the event files of " + prefix);
  EventList data, mc;
  KelvoxReader(std::vector<std::string>{folder.file("data.dat")}, 3, 0).fillAll(data);
  KelvoxReader(std::vector<std::string>{folder.file("mc.dat")}, 3, 0).fillAll(mc);
  return boost::shared_ptr<const OmegaPiEventList>(new OmegaPiEventList(data, mc, jmax, pbarMom));
}

}  // namespace omegapi_test

#endif
