#ifndef PARTICLE_PARTICLETABLE_HH
#define PARTICLE_PARTICLETABLE_HH

#include "Particle/Particle.hh"

#include <map>
#include <ostream>
#include <string>

// All particles of a run, keyed by name (byte-wise ascending).  The table
// refers to its particles and never deletes them: the particles and records
// made by the parser or by clone() live to the end of the run.
class ParticleTable {
public:
  ParticleTable() = default;
  ~ParticleTable() {}

  // Inserts p under p->name(); an existing entry of that name is kept and p
  // ignored.  Returns true in both cases.
  bool addParticle(Particle* p);

  // The particle with exactly this name, or null.
  Particle* particle(std::string name) const;
  // The first particle in name order whose mass lies within 2 % of `mass`
  // (|m - mass| / |mass| < 0.02), or null.  A mass of 0 or NaN matches none.
  Particle* particle(double mass) const;

  // Adds a copy of oldName's record under newName (TeX name unchanged).
  // WARN and false if newName exists or oldName does not.
  bool clone(std::string newName, std::string oldName);
  // Set the mean mass / width of a particle; WARN and false if not found.
  bool modifyMass(std::string name, double newMass);
  bool modifyWidth(std::string name, double newWidth);

  void print(std::ostream& o) const;   // every particle, in name order

private:
  std::map<std::string, Particle*> particles;
};

#endif
