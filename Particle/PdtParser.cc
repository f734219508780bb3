#include "Particle/PdtParser.hh"

#include "Particle/ParticleGrammar.hh"

#include "ErrLogger/ErrLogger.hh"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include <sys/stat.h>

namespace {

// Why `fileName` cannot be read as a table, or "" when it can: only a
// regular file of at most maxFileSize bytes is read (a folder or a device
// such as /dev/zero would give endless read errors or endless bytes).
std::string whyUnreadable(const std::string& fileName) {
  struct stat info;
  if (stat(fileName.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_size > PdtParser::maxFileSize)
    return "larger than " + std::to_string(PdtParser::maxFileSize >> 20) + " MiB (" + std::to_string(info.st_size) +
           " bytes)";
  return "";
}

}  // namespace

bool PdtParser::parse(const std::string& fileName, ParticleTable& table) {
  _readError = whyUnreadable(fileName);
  if (!_readError.empty()) return false;
  std::ifstream in(fileName.c_str());
  if (!in) {
    _readError = std::strerror(errno);
    return false;
  }

  // Lines are read into a buffer of fixed size: a file without line breaks
  // (a sparse or binary file given as the table) is stepped through, never
  // held in memory.
  std::vector<char> buffer(static_cast<size_t>(maxLineLength) + 1);
  for (;;) {
    in.getline(buffer.data(), maxLineLength + 1);
    const std::streamsize got = in.gcount();
    // A failed read is no line to parse: retrying it would fail forever.
    if (in.bad()) {
      _readError = "read error";
      return false;
    }
    if (got == 0 && in.eof()) break;  // nothing after the last newline
    if (in.fail() && !in.eof()) {
      // Longer than any particle line can sensibly be: skipped to its end.
      in.clear();
      in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      const std::streamsize skipped = in.gcount();
      if (in.bad()) {
        _readError = "read error";
        return false;
      }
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
