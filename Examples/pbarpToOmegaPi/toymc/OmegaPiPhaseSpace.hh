#ifndef OMEGAPI_OMEGAPIPHASESPACE_HH
#define OMEGAPI_OMEGAPIPHASESPACE_HH

// Phase-space events of pbar p -> omega pi0, omega -> pi0 gamma, for a beam
// of momentum p along +z on a proton at rest.  Four-vectors in GeV, double
// precision, exact four-momentum conservation.

#include <array>
#include <random>

typedef std::array<double, 4> FourMomentum;  // (E, px, py, pz)

class ParticleTable;

// The masses and the omega width the generator needs (GeV), from the
// particle table.
struct OmegaPiMasses {
  double proton, pi0, omega, omegaWidth;
};
// Ends the process with an ALERT when the table lacks p, pi0 or omega.
OmegaPiMasses omegaPiMasses(const ParticleTable& table);
// The masses of the table under CMAKE_SOURCE_DIR (Particle/pdt.table), read
// once; an ALERT when it is not set or the table does not parse.
const OmegaPiMasses& sourceTreeMasses();

struct OmegaPiTrueEvent {
  FourMomentum omega;
  FourMomentum pi0Recoil;
  FourMomentum pi0FromOmega;
  FourMomentum gamma;
};

// The two-body decay of `parent` into masses m1 and m2, with the direction
// of the first daughter (cos theta, phi) given in the parent rest frame
// (axes of the frame of `parent`).
void twoBodyDecay(const FourMomentum& parent, double m1, double m2, double cosTheta, double phi,
                  FourMomentum& daughter1, FourMomentum& daughter2);

// Boost of p by the velocity of `frame` (from the frame's rest frame into
// the frame `frame` is given in).
FourMomentum boostFromRestFrame(const FourMomentum& p, const FourMomentum& frame);

double invariantMass(const FourMomentum& p);

class OmegaPiPhaseSpace {
public:
  // pbarMomMeV: beam momentum in MeV/c.  omegaLineShape: true draws the
  // omega mass from a Breit-Wigner (truncated to +-halfRange
  // around the peak), false fixes it at the peak.
  explicit OmegaPiPhaseSpace(double pbarMomMeV, bool omegaLineShape = false, double halfRange = 0.05,
                             const OmegaPiMasses& masses = sourceTreeMasses());

  const OmegaPiMasses& masses() const { return _masses; }

  const FourMomentum& initialState() const { return _initial; }

  // One event, isotropic in both the production and the omega decay.
  OmegaPiTrueEvent generate(std::mt19937_64& rng) const;

  double drawOmegaMass(std::mt19937_64& rng) const;

private:
  OmegaPiMasses _masses;
  FourMomentum _initial;
  bool _lineShape;
  double _halfRange;
};

#endif
