#ifndef OMEGAPI_OMEGAPIGENERATOR_HH
#define OMEGAPI_OMEGAPIGENERATOR_HH

// Example data and MC samples of pbar p -> omega pi0, omega -> pi0 gamma,
// through the toy detector model of OmegaPiDetector.
//
// MC: phase-space events (omega line shape included) that pass the detector
// and the reconstruction.  Data: the same chain, with each event kept with
// probability I(true kinematics) / I_max, I the model intensity for the
// truth couplings.  The weighting acts on the generated kinematics because
// that is where nature's amplitudes act; the detector then only filters and
// smears, as for real data.  The analysis normalises with the MC sample
// passed through the same detector, so resolution effects are the only
// difference to its assumption, and the 7C fit keeps them small.

#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiDetector.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiPhaseSpace.hh"
#include "Examples/pbarpToOmegaPi/core/fitParamVal.hh"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

class pbarpToOmegaPi0States;

struct GeneratedEvent {
  OmegaPiTrueEvent truth;
  OmegaPiRecoEvent reco;
  bool omegaFirst = true;  // order of omega and recoil pi0 in the file
};

struct StageCounters {
  std::array<uint64_t, static_cast<size_t>(DetectorStage::nStages)> count{};
  uint64_t generated = 0;
  uint64_t rightAssignment = 0;
  uint64_t accepted() const { return count[static_cast<size_t>(DetectorStage::Accepted)]; }
};

// Phase-space events through the detector model.
class OmegaPiEventSource {
public:
  // Tries one event may take: an acceptance this close to zero could not
  // make a useful sample, and options under which no event passes would
  // otherwise never end the run.
  static constexpr uint64_t maxTriesPerEvent = 100000;

  OmegaPiEventSource(double pbarMomMeV, const DetectorModel& model, uint64_t seed);
  // The next event that passes detector and reconstruction.  When none does
  // in maxTriesPerEvent tries: ALERT naming the stage that lost most, exit
  // status 1.
  GeneratedEvent next();
  const StageCounters& counters() const { return _counters; }
  const OmegaPiDetector& detector() const { return _detector; }
  std::mt19937_64& rng() { return _rng; }

private:
  double _pbarMomMeV;
  OmegaPiPhaseSpace _phaseSpace;
  OmegaPiDetector _detector;
  std::mt19937_64 _rng;
  StageCounters _counters;
};

// The three four-vectors of an event in file order (GeV).
std::array<FourMomentum, 3> fileOrder(const GeneratedEvent& event);

// The value (MeV) the event reader gets back for a component of `gev` GeV as
// written by appendEvent.
double writtenMeV(double gev);
// Appends one event, three lines "E px py pz" in MeV.
void appendEvent(std::string& buffer, const GeneratedEvent& event);
// Writes the events; false if the file cannot be written.
bool writeEventFile(const std::string& fileName, const std::vector<GeneratedEvent>& events);

// Writes the data, MC and truth files of one momentum so that none of them
// is replaced before all three are complete: each under a unique temporary
// name in its folder, then renamed, the truth file last (its event counts
// tell a reader whether the event files beside it belong to it).  False,
// with the reason, when a file cannot be written; the temporary files are
// then removed and older files of these names stay as they were.
bool writeSampleFiles(const std::string& dataFile, const std::string& mcFile, const std::string& truthFile,
                      const std::vector<GeneratedEvent>& data, const std::vector<GeneratedEvent>& mc,
                      const std::string& truthText, std::string& error);

// Truth coupling names: JPCLS::name() followed by the group suffix "S"
// (singlet), "T0" (triplet M = 0) or "T1" (triplet |M| = 1).
struct NamedCoupling {
  std::string name;
  int group;
  boost::shared_ptr<const JPCLS> state;
  double magnitude, phase;
};
std::vector<NamedCoupling> namedCouplings(const pbarpToOmegaPi0States& states, const OmegaPiData::fitParamVal& p);
OmegaPiData::fitParamVal toFitParamVal(const std::vector<NamedCoupling>& couplings);

// The default truth: hand-chosen magnitudes and phases for the jmax 3
// couplings at 600 and 1940 MeV/c (phases near 0 or pi, as the measured
// vector polarisation of the omega suggests; more weight on high J at 1940),
// drawn from `seed` for couplings the table lacks.  Magnitudes in (0, 1),
// phases in (-pi, pi), the first phase of each group 0.
OmegaPiData::fitParamVal defaultTruth(const pbarpToOmegaPi0States& states, double pbarMomMeV, uint64_t seed);

// The model intensity for fixed couplings, at generated kinematics and at
// the four-vectors as the analysis reads them back from the file.
class OmegaPiTruthModel {
public:
  OmegaPiTruthModel(unsigned int jmax, double pbarMomMeV, boost::shared_ptr<const pbarpToOmegaPi0States> states,
                    const OmegaPiData::fitParamVal& couplings);
  void setCouplings(const OmegaPiData::fitParamVal& couplings);

  // The event record of generated kinematics, built as the analysis builds
  // it but without the mass windows (the omega line shape reaches beyond).
  OmegaPiData::OmPiEvtData truthRecord(const OmegaPiTrueEvent& event) const;
  // The record of the written event, from the values the reader gets back.
  OmegaPiData::OmPiEvtData writtenRecord(const GeneratedEvent& event) const;

  double intensity(const OmegaPiData::OmPiEvtData& record) const { return _basis->intensity(record, _c); }
  double intensityOfTruth(const OmegaPiTrueEvent& event) const { return intensity(truthRecord(event)); }
  double intensityOfWritten(const GeneratedEvent& event) const { return intensity(writtenRecord(event)); }
  const OmegaPiEventList& frames() const { return *_frames; }

private:
  boost::shared_ptr<const pbarpToOmegaPi0States> _states;
  std::unique_ptr<OmegaPiEventList> _frames;  // no events: its record builder and D layouts
  std::unique_ptr<OmegaPiAmplitudeBasis> _basis;
  CouplingVector _c;
};

struct SampleSpec {
  double pbarMomMeV = 600.;
  size_t nData = 10000;
  size_t nMc = 100000;
  unsigned int jmax = 3;
  uint64_t seed = 510;
  DetectorModel detector;
  // Longest time a sample may take: when the acceptance so far says it would
  // need more, the run stops with an ALERT (exit status 1).
  double timeLimitSeconds = 3600.;
};

// Bytes the samples of spec hold in memory while they are generated.
double sampleMemoryBytes(const SampleSpec& spec);

struct GeneratedSamples {
  std::vector<GeneratedEvent> data, mc;
  OmegaPiData::fitParamVal truth;  // scaled: mean intensity over the written MC events is 1
  double scale = 1.;               // factor applied to the magnitudes of the unscaled truth
  double meanMcIntensity = 0.;     // of the scaled truth, over the written MC events
  double weightBound = 0.;         // I_max of the accept-reject step (scaled truth)
  uint64_t dataCandidates = 0;     // detected candidates offered to accept-reject
  int restarts = 0;                // times the bound was raised
  StageCounters mcCounters, dataCounters;
};

// Derived seed of one sample (stream 1: MC, 2: data, 3: default truth).
uint64_t sampleSeed(uint64_t seed, double pbarMomMeV, int stream);

// Generates both samples.  `truth` holds the unscaled couplings; they are
// scaled so that the mean MC intensity is 1.  Ends the process with an ALERT
// (exit status 1) when no event can be accepted (see
// OmegaPiEventSource::next), when the truth intensity vanishes on every MC
// event or is not finite, and when a sample would take longer than
// spec.timeLimitSeconds.
GeneratedSamples generateSamples(const SampleSpec& spec, boost::shared_ptr<const pbarpToOmegaPi0States> states,
                                 const OmegaPiData::fitParamVal& truth);

// The truth as JSON: beam momentum, jmax, seed, scale and the couplings.
std::string truthJson(const SampleSpec& spec, const pbarpToOmegaPi0States& states, const GeneratedSamples& samples);

#endif
