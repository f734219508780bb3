#ifndef PARTICLE_PARTICLEDATA_HH
#define PARTICLE_PARTICLEDATA_HH

#include "Particle/Parity.hh"
#include "Utils/ErrValue.hh"

#include <string>

// Particle class, as written in the first field of a particle table line.
enum ParticleType { parton = 0, lepton = 1, boson = 2, meson = 3, baryon = 4, nucleus = 5, special = 6 };

// Line shape used for a resonance.
enum DynFunctionType { BW = 0, relBW = 1, relBWBlattWK = 2, undefined = 3 };

// One particle of the particle table: a plain record.
struct ParticleData {
  ParticleData() = default;
  // Copy of every member of *other.
  explicit ParticleData(ParticleData* other) : ParticleData(*other) {}
  ParticleData(const ParticleData&) = default;
  ParticleData& operator=(const ParticleData&) = default;

  ParticleType type = parton;
  std::string name;     // unique key of the table
  std::string texName;
  int charge = 0;       // three times the electric charge
  ErrValue mass;        // GeV
  ErrValue width;       // GeV
  int twoJ = 0;         // twice the spin
  int iso = 0;          // isospin as written in the table
  int isoThree = 0;     // its third component as written in the table
  int strange = 0;
  int charm = 0;
  Parity parity;        // undefined unless set explicitly
  Parity chargeParity;
  Parity gParity;
  DynFunctionType dynamicFunction = undefined;
};

#endif
