#include "Particle/PdtParser.hh"

#include "Particle/ParticleGrammar.hh"

#include "ErrLogger/ErrLogger.hh"

#include <fstream>
#include <limits>
#include <vector>

bool PdtParser::parse(const std::string& fileName, ParticleTable& table) {
  std::ifstream in(fileName.c_str());
  if (!in) return false;

  // Lines are read into a buffer of fixed size: a file without line breaks
  // (a sparse or binary file given as the table) is stepped through, never
  // held in memory.
  std::vector<char> buffer(static_cast<size_t>(maxLineLength) + 1);
  for (;;) {
    in.getline(buffer.data(), maxLineLength + 1);
    const std::streamsize got = in.gcount();
    if (got == 0 && in.eof()) break;  // nothing after the last newline
    if (in.fail() && !in.eof()) {
      // Longer than any particle line can sensibly be: skipped to its end.
      in.clear();
      in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      const std::streamsize skipped = in.gcount();
      LogError << "failed parsing at: "
               << particleGrammar::echoedRemainder(buffer.begin(), buffer.begin() + particleGrammar::maxEchoedChars)
               << " ... (a line of more than " << (maxLineLength + skipped) << " characters, skipped)" << endmsg;
      if (in.eof()) break;
      continue;
    }
    // getline also delivers a last line that has no newline; got counts the
    // newline when there was one.
    const std::string line(buffer.data(), static_cast<size_t>(in.eof() ? got : got - 1));
    ParticleData* pData = new ParticleData();
    const bool accepted = particleGrammar::parse_particle(line.cbegin(), line.cend(), *pData);
    // The table keeps the first particle of a name; a later one is dropped.
    if (accepted && table.particle(pData->name) == nullptr) {
      table.addParticle(new Particle(*pData));
    } else {
      delete pData;
    }
    if (in.eof()) break;
  }
  return true;
}

bool PdtParser::parse(std::string::const_iterator first, std::string::const_iterator last, ParticleData& pData) {
  return particleGrammar::parse_particle(first, last, pData);
}
