/*
 * Builds events by two successive two-body splits: the initial state into omega and recoil pi0,
 * then that omega into a pi0 and a photon. Each split picks a direction in the parent's rest frame
 * and boosts the first daughter out of it. The constructor fixes the initial state, and the
 * generating methods change nothing but the caller's random engine. They draw the mass first, then
 * the production angles, then the decay angles, so reordering the draws changes the events for a
 * given seed.
 */
#include "Utils/RandomBits.hh"
#include "Utils/MathUtils.hh"
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiPhaseSpace.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Particle/ParticleTable.hh"
#include "Particle/PdtParser.hh"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {
using math::pi;

using randombits::uniform53;

// Returns 0 when M is below m1 + m2, so no square root of a negative number is taken. Example: M =
// 1, m1 = m2 = 0.3 give a = 0.64, b = 1 and a momentum of 0.8 / 2 = 0.4.
double breakupMomentum(double M, double m1, double m2) {
  const double a = M * M - (m1 + m2) * (m1 + m2);
  const double b = M * M - (m1 - m2) * (m1 - m2);
  return (a > 0. && b > 0.) ? std::sqrt(a * b) / (2. * M) : 0.;
}
}  // namespace

double invariantMass(const FourMomentum& p) {
  const double m2 = p[0] * p[0] - p[1] * p[1] - p[2] * p[2] - p[3] * p[3];
  return m2 > 0. ? std::sqrt(m2) : 0.;
}

FourMomentum boostFromRestFrame(const FourMomentum& p, const FourMomentum& frame) {
  const double m = invariantMass(frame);
  const double bx = frame[1] / frame[0], by = frame[2] / frame[0], bz = frame[3] / frame[0];
  const double b2 = bx * bx + by * by + bz * bz;
  if (b2 <= 0.) return p;
  // The frame must have a mass above zero, since gamma is E/m. Example: E = 1.25, pz = 0.75 has m
  // = 1, gamma = 1.25 and bz = 0.6, and a unit mass at rest comes out as (1.25, 0, 0, 0.75).
  const double gamma = frame[0] / m;
  const double bp = bx * p[1] + by * p[2] + bz * p[3];
  const double gamFact = (gamma - 1.) / b2;
  return FourMomentum{gamma * (p[0] + bp), p[1] + gamFact * bp * bx + gamma * bx * p[0],
                      p[2] + gamFact * bp * by + gamma * by * p[0], p[3] + gamFact * bp * bz + gamma * bz * p[0]};
}

// daughter1 must not be the same object as parent, because parent is read again after daughter1 is
// written.
void twoBodyDecay(const FourMomentum& parent, double m1, double m2, double cosTheta, double phi,
                  FourMomentum& daughter1, FourMomentum& daughter2) {
  const double M = invariantMass(parent);
  const double q = breakupMomentum(M, m1, m2);
  const double sinTheta = std::sqrt(std::max(0., 1. - cosTheta * cosTheta));
  const double qx = q * sinTheta * std::cos(phi), qy = q * sinTheta * std::sin(phi), qz = q * cosTheta;
  const FourMomentum rest1{std::sqrt(q * q + m1 * m1), qx, qy, qz};
  const FourMomentum rest2{std::sqrt(q * q + m2 * m2), -qx, -qy, -qz};
  daughter1 = boostFromRestFrame(rest1, parent);
  // The second daughter takes what is left, so four-momentum is conserved to
  // the last bit of the parent's components.
  for (int i = 0; i < 4; ++i) daughter2[i] = parent[i] - daughter1[i];
  (void)rest2;
}

OmegaPiMasses omegaPiMasses(const ParticleTable& table) {
  const Particle* proton = table.particle("p");
  const Particle* pi0 = table.particle("pi0");
  const Particle* omega = table.particle("omega");
  if (proton == nullptr || pi0 == nullptr || omega == nullptr) {
    LogAlert << "the particle table lacks p, pi0 or omega" << endmsg;
    exit(1);
  }
  return OmegaPiMasses{proton->mass(), pi0->mass(), omega->mass(), omega->width()};
}

const OmegaPiMasses& sourceTreeMasses() {
  // The lambda runs on the first call only; later calls return the same object, even if the
  // environment has changed since.
  static const OmegaPiMasses masses = [] {
    const char* source = std::getenv("CMAKE_SOURCE_DIR");
    if (source == nullptr) {
      LogAlert << "CMAKE_SOURCE_DIR is not set: it must name the source tree that holds Particle/pdt.table"
               << endmsg;
      exit(1);
    }
    const std::string file = std::string(source) + "/Particle/pdt.table";
    ParticleTable table;
    PdtParser parser;
    if (!parser.parse(file, table)) {
      LogAlert << "Error: could not parse " << file << ": cannot read it (" << parser.readError() << ")" << endmsg;
      exit(1);
    }
    return omegaPiMasses(table);
  }();
  return masses;
}

OmegaPiPhaseSpace::OmegaPiPhaseSpace(double pbarMomMeV, bool omegaLineShape, double halfRange,
                                     const OmegaPiMasses& masses)
    : _masses(masses), _lineShape(omegaLineShape), _halfRange(halfRange) {
  const double protonMass = _masses.proton;
  const double p = pbarMomMeV / 1000.;
  // Beam energy plus the target proton's rest energy; only the beam carries momentum.
  _initial = FourMomentum{std::sqrt(p * p + protonMass * protonMass) + protonMass, 0., 0., p};
}

double OmegaPiPhaseSpace::drawOmegaMass(std::mt19937_64& rng) const {
  const double omegaMass = _masses.omega, omegaWidth = _masses.omegaWidth, pi0Mass = _masses.pi0;
  if (!_lineShape) return omegaMass;
  // Non-relativistic Breit-Wigner by inversion of its cumulative
  // distribution within the window, weighted by the phase-space factor of the
  // production through an accept-reject step on the breakup momentum.
  const double sqrtS = invariantMass(_initial);
  const double lo = omegaMass - _halfRange, hi = omegaMass + _halfRange;
  // Uniform angles between these limits map to Breit-Wigner masses through the tangent. With a
  // half range of half the width they are -pi/4 and +pi/4.
  const double aLo = std::atan(2. * (lo - omegaMass) / omegaWidth);
  const double aHi = std::atan(2. * (hi - omegaMass) / omegaWidth);
  // The breakup momentum falls as the omega mass rises, so the lower edge gives the maximum the
  // accept step needs.
  const double qMax = breakupMomentum(sqrtS, lo, pi0Mass);
  for (;;) {
    const double a = aLo + (aHi - aLo) * uniform53(rng);
    const double m = omegaMass + 0.5 * omegaWidth * std::tan(a);
    if (uniform53(rng) * qMax <= breakupMomentum(sqrtS, m, pi0Mass)) return m;
  }
}

OmegaPiTrueEvent OmegaPiPhaseSpace::generate(std::mt19937_64& rng) const {
  OmegaPiTrueEvent event;
  const double mOmega = drawOmegaMass(rng), pi0Mass = _masses.pi0;
  // Uniform in the cosine, not in the angle, because equal steps of cos theta cover equal solid
  // angle.
  const double cosProd = 2. * uniform53(rng) - 1.;
  const double phiProd = 2. * pi * uniform53(rng) - pi;
  twoBodyDecay(_initial, mOmega, pi0Mass, cosProd, phiProd, event.omega, event.pi0Recoil);
  const double cosDec = 2. * uniform53(rng) - 1.;
  const double phiDec = 2. * pi * uniform53(rng) - pi;
  // Needs event.omega from the first split; its drawn mass is recovered from the four-vector.
  twoBodyDecay(event.omega, pi0Mass, 0., cosDec, phiDec, event.pi0FromOmega, event.gamma);
  return event;
}
