/*
 * Looks up evofit's shared secret and bundles the lookup with the handshake labels for the network
 * layer. evofitCredentials stores loadEvofitSecret as a function pointer, so the environment and
 * the file are read when loadSecret is called, not when the credentials are built.
 */
#include "Examples/evoPbarpToOmegaPi/EvofitCredentials.hh"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "GLogHook.hpp"

namespace Gem {
namespace GenEvA {

bool loadEvofitSecret(wire::secretInfo& out, std::string& error) {
  out = wire::secretInfo();
  const char* value = std::getenv("EVOFIT_SECRET");
  if (value && *value) {
    out.present = true;
    out.bytes = value;
    out.source = "the environment variable EVOFIT_SECRET";
    return true;
  }
  const char* file = std::getenv("EVOFIT_SECRET_FILE");
  // No secret at all is a success with present left false, so callers must check both.
  if (!file || !*file) return true;
  // Only a regular file of at most maxSecretFileBytes is read: a folder or a
  // device such as /dev/zero is no secret, and would be read without end.
  struct stat st;
  if (::stat(file, &st) != 0) {
    error = std::string("cannot read the secret file named by EVOFIT_SECRET_FILE: ") + file + ": " +
            std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = std::string("the secret file named by EVOFIT_SECRET_FILE is not a regular file: ") + file;
    return false;
  }
  if (st.st_size > maxSecretFileBytes) {
    error = std::string("the secret file named by EVOFIT_SECRET_FILE is larger than ") +
            std::to_string(maxSecretFileBytes) + " bytes: " + file;
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  // One byte above the limit: a file that grew after stat gives a count of 4097 and is refused.
  std::string s(static_cast<std::size_t>(maxSecretFileBytes) + 1, '\0');
  in.read(&s[0], static_cast<std::streamsize>(s.size()));
  // A file shorter than the buffer sets eofbit and failbit together, so failbit counts only
  // without eofbit.
  if (in.bad() || (!in.eof() && in.fail()) || in.gcount() > maxSecretFileBytes) {
    error = std::string("cannot read the secret file named by EVOFIT_SECRET_FILE: ") + file;
    return false;
  }
  s.resize(static_cast<std::size_t>(in.gcount()));
  // In this order "abc\r\n" becomes "abc"; "abc\n\n" keeps one newline.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  if (!s.empty() && s.back() == '\r') s.pop_back();
  if (s.empty()) {
    error = std::string("the secret file is empty: ") + file;
    return false;
  }
  // Through the network layer's log, like its other messages about peers.
  if (st.st_mode & (S_IRWXG | S_IRWXO))
    Gem::Util::glogWarn(std::string("the secret file ") + file +
                        " can be read by other users; restrict it with chmod 600");
  // Filled only after the checks, so a refused file leaves no secret in out.
  out.present = true;
  out.bytes = s;
  out.source = std::string("the file ") + file;
  return true;
}

wire::netCredentials evofitCredentials() {
  wire::netCredentials c;
  c.loadSecret = &loadEvofitSecret;
  c.secretOrigin = "EVOFIT_SECRET or EVOFIT_SECRET_FILE";
  c.labels = wire::handshakeLabelsOf("evofit");
  return c;
}

}  // namespace GenEvA
}  // namespace Gem
