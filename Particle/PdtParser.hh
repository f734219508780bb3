#ifndef PARTICLE_PDTPARSER_HH
#define PARTICLE_PDTPARSER_HH

#include "Particle/ParticleData.hh"
#include "Particle/ParticleTable.hh"

#include <ios>
#include <string>

// Reads a particle table file (one particle per line, "*" or "#" comments)
// into a ParticleTable.
class PdtParser {
public:
  PdtParser() = default;
  virtual ~PdtParser() {}

  // Longest line that is parsed; a longer one is rejected with an ERROR and
  // skipped without being held in memory.
  static constexpr std::streamsize maxLineLength = 1 << 20;
  // Largest table file that is read (a full particle table is well below
  // one MiB).
  static constexpr long long maxFileSize = 16LL << 20;

  // Every accepted line becomes a particle of `table`; each rejected line
  // writes an ERROR (echoing at most its first 200 characters) and is
  // skipped.  A last line without newline is read too.  False only when the
  // file cannot be read: it cannot be opened, is not a regular file, is
  // larger than maxFileSize, or a read fails (nothing is written then;
  // readError() tells why).
  bool parse(const std::string& fileName, ParticleTable& table);

  // Why the last parse(fileName, table) returned false; empty after success.
  const std::string& readError() const { return _readError; }

  // One line (no newline) into pData: the result of parse_particle.
  bool parse(std::string::const_iterator first, std::string::const_iterator last, ParticleData& pData);

private:
  std::string _readError;
};

#endif
