/*
 * Gives access to one particle's data through a pointer to a record kept elsewhere. The accessors
 * and print all go through record(), which ends the process if no data is attached, so none of
 * them meets a null pointer.
 */
#include "Particle/Particle.hh"

#include "ErrLogger/ErrLogger.hh"

#include <cstdlib>

// Stores the address without copying, so the record must outlive this object. The const is cast
// away because the parity accessors hand out writable references.
Particle::Particle(const ParticleData& data) : pdata(const_cast<ParticleData*>(&data)) {}

ParticleData& Particle::record() const {
  if (pdata == nullptr) {
    LogAlert << "Error::Particle: accessing uninitialized data" << endmsg;
    exit(1);
  }
  return *pdata;
}

const std::string& Particle::name() const { return record().name; }
const std::string& Particle::texName() const { return record().texName; }
ParticleType Particle::type() const { return record().type; }
int Particle::charge() const { return record().charge; }
const ErrValue& Particle::massErr() const { return record().mass; }
const ErrValue& Particle::widthErr() const { return record().width; }
double Particle::mass() const { return record().mass.mean(); }
double Particle::width() const { return record().width.mean(); }
int Particle::twoJ() const { return record().twoJ; }
// Dividing by 2.0 keeps half-integer spins: twoJ = 1 gives 0.5, where integer division would give
// 0.
double Particle::J() const { return record().twoJ / 2.0; }
// Writing through this reference, or the two below, changes the record itself and so is seen by
// every Particle that points to it.
Parity& Particle::parity() const { return record().parity; }
Parity& Particle::chargeParity() const { return record().chargeParity; }
Parity& Particle::gParity() const { return record().gParity; }
int Particle::iso() const { return record().iso; }
int Particle::iso3() const { return record().isoThree; }
int Particle::strange() const { return record().strange; }
int Particle::charm() const { return record().charm; }
DynFunctionType Particle::dynFctType() const { return record().dynamicFunction; }

void Particle::print(std::ostream& o) const {
  const ParticleData& d = record();
  o << d.name << "\tmass=" << d.mass << "\twidth=" << d.width << "\t3*q=" << d.charge << "\t2*J=" << d.twoJ
    << "\tP=" << d.parity.parity() << "\tC=" << d.chargeParity.parity() << "\tG=" << d.gParity.parity()
    << "\tI=" << d.iso << "\tI3=" << d.isoThree << "\tcharm=" << d.charm << "\tstrange=" << d.strange << std::endl;
}

std::ostream& operator<<(std::ostream& o, const Particle& p) {
  p.print(o);
  return o;
}
