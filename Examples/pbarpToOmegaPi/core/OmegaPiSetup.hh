#ifndef OMEGAPI_OMEGAPISETUP_HH
#define OMEGAPI_OMEGAPISETUP_HH

// The set-up road both fit programs take before they fit: the event files of
// a beam momentum, the particle table, the data and MC events with their
// reports, the event kinematics and the state enumerations.

#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventWeights.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"
#include "PwaUtils/pbarpStates.hh"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

struct FourVectorTable;

// The analysis both programs run when nothing else is asked for: states up
// to spin 3 at a beam momentum of 600 MeV/c.
constexpr unsigned int defaultJMax = 3;
constexpr unsigned int defaultPbarMom = 600;
// The maximal spins a fit accepts: below 1 no pbar p state couples to
// omega pi0 (C = -1 needs J >= 1); above 10 the state enumeration and the
// rotation-function tables grow without use for this reaction.
constexpr unsigned int minJMax = 1;
constexpr unsigned int maxJMax = 10;

// The data and MC event files of one beam momentum under the source tree.
struct OmegaPiDataFiles {
  std::string data;
  std::string mc;
};

// False for a momentum without event files (only 600 and 1940 MeV/c have
// them).
bool omegaPiDataFiles(const std::string& sourcePath, unsigned int pbarMom, OmegaPiDataFiles& files);
// The text of the ALERT for such a momentum, after "data for pbarMom= ".
std::string unsupportedMomentumText(unsigned int pbarMom);

struct OmegaPiSetup {
  std::string sourcePath;  // CMAKE_SOURCE_DIR
  OmegaPiDataFiles files;
  unsigned int jMax = defaultJMax;
  unsigned int pbarMom = defaultPbarMom;
  // This process's share of samples split over several: event records are
  // made only for its task-aligned blocks (taskAlignedBlock); 0 of 1 keeps
  // every event.
  int part = 0;
  int parts = 1;
  // Keep no event records (a lean event list, OmegaPiEventList): the
  // amplitude basis is built straight from the four-vectors and comes with
  // the analysis.  For a whole sample in one process (parts == 1).
  bool leanEvents = false;
  // With leanEvents: take the prepared basis from the cache beside the data
  // file when it was made for the same inputs, and write it there after
  // preparing it (OmegaPiBasisCache).  Off by default, so that a run leaves
  // the data folder as it is.
  bool basisCache = false;
  // Weighted samples: data and MC weights, a background sample (none by
  // default).
  EventWeightInputs weights;
};

// The set-up of a run at jMax and pbarMom from the environment: logs both,
// takes the source tree from CMAKE_SOURCE_DIR and the event files of that
// momentum under it.  Ends the process with an ALERT (exit status 1) when
// CMAKE_SOURCE_DIR is not set or the momentum has no event files.
OmegaPiSetup omegaPiSetupFromEnvironment(unsigned int jMax, unsigned int pbarMom);
// The same on the source tree sourceDir (null: CMAKE_SOURCE_DIR is not set).
OmegaPiSetup omegaPiSetup(const char* sourceDir, unsigned int jMax, unsigned int pbarMom);
// The ALERT of a maximal spin outside [minJMax, maxJMax] (part of both).
void checkMaximalSpin(unsigned int jMax);

// What one event file gave: the fit result records it, so that a file read
// only in part is not taken for a complete one.
struct EventFileRecord {
  std::string sample;  // "data" or "MC"
  std::string file;
  size_t events = 0;
  bool stoppedEarly = false;
  std::string reason;  // why reading stopped early
};

// What the fits are built on: created once, shared by every likelihood.
struct OmegaPiAnalysis {
  boost::shared_ptr<const OmegaPiEventList> events;
  boost::shared_ptr<pbarpStates> pbarpStatesPtr;
  boost::shared_ptr<const pbarpToOmegaPi0States> couplings;
  std::vector<EventFileRecord> inputFiles;
  std::string particleTable;  // the path of the table read
  // The events read, and the blocks of them that events holds.
  size_t nData = 0;
  size_t nMc = 0;
  EventBlock dataBlock;
  EventBlock mcBlock;
  // The amplitude basis of a lean set-up (null otherwise: the likelihood
  // builds it from the records).
  boost::shared_ptr<const OmegaPiAmplitudeBasis> basis;
  // The weights of the samples (not weighted: an unweighted run); with a
  // background sample, nData counts its events too (they follow the data
  // file's events).
  EventWeightSummary weights;
};

// Loads the particle table, reads the data events, identifies their particle
// types, reports the sample and its first 20 events, reads the MC events,
// builds the event kinematics and enumerates the states.  Ends the process
// with an ALERT (exit status 1; an AlertError inside AlertsThrow) when the
// table does not parse or the event files are unusable (an event with
// unphysical four-vectors included); a WARN when not all particles are
// identified, and when the MC sample is smaller than the data sample.
OmegaPiAnalysis loadAnalysis(const OmegaPiSetup& setup);

// The end of the road without event records, for the four-vectors of both
// samples in tables (GeV): the WARN of an MC sample smaller than the data
// sample, the checks of every event (the ALERT naming the events by
// setup.files), the state enumerations and the amplitude basis.  Samples
// that come from elsewhere than the event files (the arrays of a Python
// session) take it too.
// weights: of the events of both tables (empty vectors: unweighted), with
// the last nBackground data events a background sample; checked as the
// weights of files.
OmegaPiAnalysis analysisOfTables(const FourVectorTable& data, const FourVectorTable& mc, const OmegaPiSetup& setup,
                                 const std::vector<EventFileRecord>& inputFiles,
                                 const SampleWeights& weights = SampleWeights());

#endif
