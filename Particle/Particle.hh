#ifndef PARTICLE_PARTICLE_HH
#define PARTICLE_PARTICLE_HH

#include "Particle/ParticleData.hh"
#include "Utils/ErrValue.hh"

#include <ostream>
#include <string>

// A non-owning handle on a particle record.  Every accessor except data()
// ends the process (ALERT, exit status 1) when the handle has no record.
class Particle {
public:
  Particle() = default;                              // refers to no record
  explicit Particle(const ParticleData& data);       // refers to `data`
  Particle(const Particle& other) = default;         // same record as `other`
  Particle& operator=(const Particle& other) = default;
  ~Particle() {}

  const std::string& name() const;
  const std::string& texName() const;
  ParticleType type() const;
  int charge() const;                // 3 * q
  const ErrValue& massErr() const;
  const ErrValue& widthErr() const;
  double mass() const;               // GeV
  double width() const;              // GeV
  int twoJ() const;
  double J() const;
  Parity& parity() const;
  Parity& chargeParity() const;
  Parity& gParity() const;
  int iso() const;
  int iso3() const;
  int strange() const;
  int charm() const;
  DynFunctionType dynFctType() const;
  ParticleData* data() const { return pdata; }   // may be null

  // name, mass, width, 3*q, 2*J, P, C, G, I, I3, charm, strange; one line.
  void print(std::ostream& o) const;

private:
  ParticleData& record() const;   // the record, or ALERT and exit

  ParticleData* pdata = nullptr;
};

std::ostream& operator<<(std::ostream& o, const Particle& p);

#endif
