/*
 * Keeps the particles in a name-sorted map of pointers; clone and the two modify methods start
 * from the lookup by name. A lookup hands out the stored handle itself, so a changed mean is seen
 * by everyone who already holds that particle.
 */
#include "Particle/ParticleTable.hh"

#include "ErrLogger/ErrLogger.hh"

#include <cmath>

bool ParticleTable::addParticle(Particle* p) {
  particles.emplace(p->name(), p);   // keeps an existing entry of that name
  return true;
}

Particle* ParticleTable::particle(std::string name) const {
  auto it = particles.find(name);
  return it == particles.end() ? nullptr : it->second;
}

Particle* ParticleTable::particle(double mass) const {
  // First in name order, not the closest: with mass 0 or NaN the ratio is
  // infinite or NaN and the comparison fails for every entry.
  for (const auto& entry : particles) {
    if (std::fabs((entry.second->mass() - mass) / mass) < 0.02) return entry.second;
  }
  return nullptr;
}

bool ParticleTable::clone(std::string newName, std::string oldName) {
  // Tested before anything is allocated: addParticle would ignore a copy under a taken name and
  // still return true.
  if (particles.count(newName) != 0) {
    LogWarn << "ParticleTable: can not clone to already existing particle " << newName << endmsg;
    return false;
  }
  Particle* old = particle(oldName);
  if (old == nullptr) {
    LogWarn << "ParticleTable: cannot clone, " << oldName << " does not exist!" << endmsg;
    return false;
  }
  ParticleData* copy = new ParticleData(old->data());
  // The new name must be in the record before addParticle, which takes the map key from it;
  // otherwise the copy would be ignored as a duplicate of oldName.
  copy->name = newName;
  return addParticle(new Particle(*copy));
}

bool ParticleTable::modifyMass(std::string name, double newMass) {
  Particle* p = particle(name);
  if (p == nullptr) {
    LogWarn << "ParticleTable::modifyMass: " << name << " not found!" << endmsg;
    return false;
  }
  p->data()->mass.mean(newMass);
  return true;
}

bool ParticleTable::modifyWidth(std::string name, double newWidth) {
  Particle* p = particle(name);
  if (p == nullptr) {
    LogWarn << "ParticleTable::modifyWidth: " << name << " not found!" << endmsg;
    return false;
  }
  p->data()->width.mean(newWidth);
  return true;
}

void ParticleTable::print(std::ostream& o) const {
  for (const auto& entry : particles) entry.second->print(o);
}
