#ifndef OMEGAPI_OMEGAPIBASISCACHE_HH
#define OMEGAPI_OMEGAPIBASISCACHE_HH

// The prepared amplitude basis of a lean set-up in a binary file beside the
// data event file, so that a second fit of the same samples skips reading
// and preparing the events.
//
// The file is keyed by a SHA-256 over the inputs: the bytes of the data and
// MC event files and of the particle table, jmax and the beam momentum, and
// of weighted samples the weight and background files and scale.  It
// holds what the set-up reports of the samples (event counts, the first
// events, the records of the files read), the basis rows of the data and MC
// events, the MC Gram matrices and the histogram angles, followed by a
// SHA-256 of all of it.  A file written for other inputs, or damaged, is
// never used: the set-up says so in a WARN and builds (and writes) it anew.
// The file is written under a temporary name and renamed when complete; a
// cache that cannot be written is a WARN, the fit goes on.

#include "Event/FourVectorTable.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"

#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

struct EventFileRecord;

// What a cache holds besides the basis arrays.
struct OmegaPiBasisCacheContent {
  uint64_t nData = 0, nMc = 0;
  FourVectorTable firstDataEvents;  // the first (up to 20) data events, for the report
  std::vector<EventFileRecord> inputFiles;
  OmegaPiAmplitudeBasis::Arrays arrays;
  std::vector<float> dataAngles, mcAngles;
};

class OmegaPiBasisCache {
public:
  typedef std::array<unsigned char, 32> Key;

  // The key of the inputs; the files are hashed in parallel slices.  False
  // (with a WARN) when one of them cannot be read.
  // Weighted samples add the weight and background files (in their order)
  // and a text of what else sets the weights (a background scale).
  static bool key(const std::string& dataFile, const std::string& mcFile, const std::string& particleTable,
                  unsigned int jMax, unsigned int pbarMom, Key& key, const std::vector<std::string>& weightFiles = {},
                  const std::string& weightText = "");
  // "<data file>.jmax<j>.basis"
  static std::string fileName(const std::string& dataFile, unsigned int jMax);

  // The content of the cache file for key; false when there is none, and
  // with a WARN when it is stale (another key) or damaged.
  static bool load(const std::string& file, const Key& key, OmegaPiBasisCacheContent& content);
  // Writes the cache atomically; false with a WARN when it cannot.
  static bool save(const std::string& file, const Key& key, const OmegaPiBasisCacheContent& content);
};

#endif
