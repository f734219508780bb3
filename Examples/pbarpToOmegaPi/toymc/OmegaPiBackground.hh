#ifndef OMEGAPI_OMEGAPIBACKGROUND_HH
#define OMEGAPI_OMEGAPIBACKGROUND_HH

// A background under the omega pi0 signal, for tests of weighted fits: the
// events of another reaction that pass the same detector and selection,
// with an angular distribution of their own, and a discriminating mass
// (the pi0 gamma mass before the kinematic fit) that peaks for the signal
// and is flat for the background.  The signal region and the sidebands in
// that mass give the sideband-subtraction weights: +1 in the signal region,
// -(signal-region width / sideband width) in the sidebands, so that the
// weighted sum of a flat background cancels.
//
// The mass is drawn per event apart from the kinematics (a Gaussian of the
// mass resolution for the signal, uniform over the sidebands' outer range
// for the background): the toy keeps what sideband subtraction assumes, a
// mass independent of the angles.

#include <cstdint>
#include <vector>

#include "Examples/pbarpToOmegaPi/toymc/OmegaPiGenerator.hh"

struct BackgroundSpec {
  // Share of background among the events of the signal region (0: none).
  double fraction = 0.;
  // |m - m_omega| below signalHalfWidth: the signal region; from
  // sidebandInner to sidebandOuter: the sidebands (GeV).
  double signalHalfWidth = 0.020;
  double sidebandInner = 0.030;
  double sidebandOuter = 0.050;
  double massResolution = 0.008;  // of the signal's mass
  // The background's angular distribution at the generated kinematics:
  // (1 + a cos^2 theta_omega)(1 + b cos theta_pi), theta_pi the decay angle
  // of the pi0 in the omega helicity frame.
  double cos2Omega = 0.9;
  double cosPi = 0.6;
  // The sideband weight: minus the ratio of the widths.
  double sidebandWeight() const { return -signalHalfWidth / (sidebandOuter - sidebandInner); }
};

struct SampleWithBackground {
  std::vector<GeneratedEvent> events;  // signal region and sidebands, signal and background mixed
  std::vector<double> masses;          // m - m_omega per event (GeV)
  std::vector<double> weights;         // sideband-subtraction weights
  std::vector<bool> background;        // the truth of each event
  size_t nSignalRegion = 0, nSideband = 0;
  size_t nBackgroundInSignalRegion = 0, nSignalInSidebands = 0;
};

// The signal events of samples with a background of spec.fraction in the
// signal region, drawn with seed (the same seed, the same sample); ends the
// process with an ALERT when the fraction is outside [0, 1) or the windows
// do not nest.
SampleWithBackground addBackground(const GeneratedSamples& samples, const SampleSpec& sample,
                                   boost::shared_ptr<const pbarpToOmegaPi0States> states, const BackgroundSpec& spec,
                                   uint64_t seed);

// The side files of a sample with background: one sideband-subtraction
// weight a line, and "m - m_omega (GeV) background(0/1)" a line, in the
// order of the data file.  Written under a temporary name, then renamed;
// false with the reason when they cannot be written.
bool writeBackgroundFiles(const std::string& weightsFile, const std::string& massFile,
                          const SampleWithBackground& sample, std::string& error);

#endif
