// The credentials of the networked test nodes: the secret, if any, from
// GENEVA_TEST_SECRET, and the handshake labelled "geneva-test".
#ifndef GNETTESTCREDENTIALS_HPP_
#define GNETTESTCREDENTIALS_HPP_

#include <cstdlib>
#include <string>

#include "GNetProtocol.hpp"

namespace GenevaTest {

const char* const SECRETVARIABLE = "GENEVA_TEST_SECRET";

inline bool loadTestSecret(Gem::GenEvA::wire::secretInfo& out, std::string&) {
  out = Gem::GenEvA::wire::secretInfo();
  const char* value = std::getenv(SECRETVARIABLE);
  if (value && *value) {
    out.present = true;
    out.bytes = value;
    out.source = std::string("the environment variable ") + SECRETVARIABLE;
  }
  return true;
}

inline Gem::GenEvA::wire::netCredentials testCredentials() {
  Gem::GenEvA::wire::netCredentials c;
  c.loadSecret = &loadTestSecret;
  c.secretOrigin = SECRETVARIABLE;
  c.labels = Gem::GenEvA::wire::handshakeLabelsOf("geneva-test");
  return c;
}

} // namespace GenevaTest

#endif
