#ifndef OMEGAPI_OMEGAPIDETECTOR_HH
#define OMEGAPI_OMEGAPIDETECTOR_HH

// A toy model of a barrel calorimeter of CsI crystals for the all-neutral
// final state pbar p -> omega pi0 -> (pi0 gamma) pi0 -> 5 gamma, and the
// reconstruction of the five photons into the omega, the recoil pi0 and the
// pi0 from the omega decay.
//
// Detector: a photon is seen if its polar angle lies inside the barrel
// (12 to 168 degrees) and its measured energy is above a threshold; two
// photons closer than a minimal opening angle form one shower, and the event
// is lost.  Energies are smeared with sigma_E = 2.5% E (E/GeV)^(-1/4), polar
// and azimuthal angles with 20 mrad.
//
// Reconstruction: of the 30 assignments (gamma gamma)(gamma gamma) gamma ->
// pi0 (pi0 gamma), the few with the best pi0 and omega mass hypotheses are
// kinematically fitted with 7 constraints (energy-momentum, two pi0 masses,
// the omega mass); the assignment with the smallest chi^2 is kept if its
// confidence level passes the cut.  The fitted four-vectors then have the
// nominal masses, so the omega and pi0 mass windows of the analysis hold.

#include "Examples/pbarpToOmegaPi/toymc/OmegaPiPhaseSpace.hh"
#include "Utils/RandomBits.hh"

#include <array>
#include <cstdint>
#include <random>
#include <string>

struct DetectorModel {
  double thetaMinDeg = 12.;
  double thetaMaxDeg = 168.;
  double energyThreshold = 0.020;  // GeV, on the measured energy
  double minOpeningDeg = 10.;      // showers closer than this merge
  double energyResolution = 0.025; // sigma_E / E at 1 GeV
  double angleResolution = 0.020;  // rad, for theta and phi
  double minConfidenceLevel = 0.10;  // of the 7C fit
  int fittedHypotheses = 3;        // assignments with the best mass hypotheses that are fitted
};

// The photons of the event: 0, 1 from the recoil pi0, 2, 3 from the pi0 of
// the omega decay, 4 the radiative photon of the omega.
typedef std::array<FourMomentum, 5> FivePhotons;

// One detected photon: energy (GeV) and direction from the target centre.
struct MeasuredPhoton {
  double E, theta, phi;
};
typedef std::array<MeasuredPhoton, 5> FiveMeasuredPhotons;

// The three four-vectors the analysis reads (GeV, laboratory).
struct OmegaPiRecoEvent {
  FourMomentum omega;
  FourMomentum pi0Recoil;
  FourMomentum pi0FromOmega;
  double chi2 = 0.;
  // Which measured photons formed the recoil pi0, the omega's pi0 and the
  // radiative photon; true when they are the generated ones.
  bool rightAssignment = false;
};

// Where an event was lost, for the efficiency report.
enum class DetectorStage { Geometry = 0, Threshold, Merged, Fit, ConfidenceLevel, Accepted, nStages };
const char* detectorStageName(DetectorStage stage);

// The five photons of a generated event, both pi0 -> gamma gamma decays
// isotropic in the pi0 rest frames.
FivePhotons decayToPhotons(const OmegaPiTrueEvent& event, std::mt19937_64& rng);

// Upper tail probability of the chi^2 distribution with ndf = 7.
double chi2Probability7(double chi2);

// The result of a 7C fit of five photons to one assignment.
struct KinFitResult {
  bool converged = false;
  double chi2 = 0.;
  FiveMeasuredPhotons fitted;
};

class OmegaPiDetector {
public:
  OmegaPiDetector(double pbarMomMeV, const DetectorModel& model = DetectorModel(),
                  const OmegaPiMasses& masses = sourceTreeMasses());

  const DetectorModel& model() const { return _model; }

  // Acceptance and smearing; returns the stage where the event is lost, or
  // Accepted with the measured photons filled.
  DetectorStage measure(const FivePhotons& photons, std::mt19937_64& rng, FiveMeasuredPhotons& measured) const;

  // Pairing and kinematic fit; Accepted with `reco` filled, or Fit /
  // ConfidenceLevel.
  DetectorStage reconstruct(const FiveMeasuredPhotons& measured, OmegaPiRecoEvent& reco) const;

  // Both steps.
  DetectorStage detect(const FivePhotons& photons, std::mt19937_64& rng, OmegaPiRecoEvent& reco) const;

  // The 7C fit of one assignment: photons a, b the recoil pi0, c, d the pi0
  // of the omega, e the radiative photon.  The fit gives up (not converged)
  // when chi^2 is still above giveUpChi2 after one iteration.
  KinFitResult fit(const FiveMeasuredPhotons& measured, int a, int b, int c, int d, int e,
                   double giveUpChi2 = 1e300) const;

  double sigmaEnergy(double E) const;

  // One-line description of the model for the program's help.
  std::string describe() const;

private:
  FourMomentum _initial;
  DetectorModel _model;
  double _omegaMass, _pi0Mass;
  double _cosMinOpening;
  double _chi2Cut;
};

FourMomentum photonFourMomentum(const MeasuredPhoton& g);

#endif
