// What evofit tells its network layer: the shared secret of server and
// clients comes from EVOFIT_SECRET or the file named by EVOFIT_SECRET_FILE,
// and the handshake is labelled "evofit".
#ifndef EVOFITCREDENTIALS_HH
#define EVOFITCREDENTIALS_HH

#include <string>

#include "GNetProtocol.hpp"

namespace Gem {
namespace GenEvA {

/// The secret from EVOFIT_SECRET or, if that is unset or empty, from the
/// file named by EVOFIT_SECRET_FILE (one trailing newline is dropped).
/// Warns if the file is readable by group or others.  Returns false (and
/// the reason in error) if a named file cannot be read, is not a regular
/// file, is larger than maxSecretFileBytes or is empty.
bool loadEvofitSecret(wire::secretInfo& out, std::string& error);

constexpr long long maxSecretFileBytes = 4096;

/// The credentials of evofit's server and clients.
wire::netCredentials evofitCredentials();

}  // namespace GenEvA
}  // namespace Gem

#endif
