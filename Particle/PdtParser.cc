#include "Particle/PdtParser.hh"

#include "Particle/ParticleGrammar.hh"

#include <fstream>

bool PdtParser::parse(const std::string& fileName, ParticleTable& table) {
  std::ifstream in(fileName.c_str());
  if (!in) return false;

  std::string line;
  while (std::getline(in, line)) {
    // getline also delivers a last line that has no newline; only the empty
    // rest after a final newline ends the loop without a line.
    ParticleData* pData = new ParticleData();
    const bool accepted = particleGrammar::parse_particle(line.cbegin(), line.cend(), *pData);
    // The table keeps the first particle of a name; a later one is dropped.
    if (accepted && table.particle(pData->name) == nullptr) {
      table.addParticle(new Particle(*pData));
    } else {
      delete pData;
    }
  }
  return true;
}

bool PdtParser::parse(std::string::const_iterator first, std::string::const_iterator last, ParticleData& pData) {
  return particleGrammar::parse_particle(first, last, pData);
}
