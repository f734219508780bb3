// The client end of networked evaluation: connects to a GAsioTCPConsumer,
// proves that it knows the shared secret (loaded by the program's
// credentials, as on the server), and evaluates the individuals it receives
// until the server ends the run (protocol: GNetProtocol.hpp).
//
// The client builds nothing of its own: the first individual arrives as a
// full archive of the polymorphic GIndividual (its class exported and linked
// into the client); then each generation's parents arrive in their plain
// form, loaded into copies of it, and the children as their parent's slot
// and random stream: the client breeds and evaluates them
// (GIndividual::process(), with the individual's processing cycles).
//
//   GAsioTCPClient client(ip, port, credentials);
//   client.setMaxStalls(0);
//   client.setMaxConnectionAttempts(100);
//   client.returnResultIfUnsuccessful(true);
//   if (!client.run()) ...  // failed: see the log
#ifndef GASIOTCPCLIENT_HPP_
#define GASIOTCPCLIENT_HPP_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "GIndividual.hpp"
#include "GNetProtocol.hpp"

namespace Gem {
namespace GenEvA {

class GAsioTCPClient : private boost::noncopyable {
 public:
  GAsioTCPClient(const std::string& server, const std::string& port, const wire::netCredentials& credentials);
  ~GAsioTCPClient();

  /// Periods of stallTimeout without any frame from the server that the
  /// client waits through before it gives up (0: no limit).
  void setMaxStalls(const std::uint32_t& maxStalls) { maxStalls_ = maxStalls; }
  std::uint32_t getMaxStalls() const { return maxStalls_; }
  void setStallTimeout(const std::chrono::milliseconds& t) { stallTimeout_ = t; }
  /// Consecutive failed connection attempts before run() gives up
  /// (0: no limit); the count starts afresh after each successful handshake.
  void setMaxConnectionAttempts(const std::uint32_t& n) { maxConnectionAttempts_ = n; }
  std::uint32_t getMaxConnectionAttempts() const { return maxConnectionAttempts_; }
  /// Pause between two connection attempts.
  void setConnectionPause(const std::chrono::milliseconds& t) { connectionPause_ = t; }
  /// The longest time of the attempts since the last handshake, however
  /// long each one takes (0: no limit; default 60 s).  A server that
  /// accepts and never answers would otherwise cost a handshake time-out
  /// (10 s) per attempt.
  void setMaxConnectionWait(const std::chrono::milliseconds& t) { maxConnectionWait_ = t; }
  /// With several processing cycles: whether a child that is not better
  /// than its parent goes back with the parameters of its last attempt
  /// (true) or as "unchanged" (false: it becomes its parent again).  With
  /// one cycle the server breeds the same child, and only its fitness goes back.
  void returnResultIfUnsuccessful(const bool& returnRegardless) { returnRegardless_ = returnRegardless; }
  bool getReturnRegardless() const { return returnRegardless_; }
  void setFrameLimits(const wire::frameLimits& limits) { limits_ = limits; }

  /// Works until the server ends the run (true) or the client gives up
  /// (false, with the reason logged): no server within the connection
  /// attempts or the connection wait, a server that is not on this machine
  /// while the client has no secret, a server that does not know the secret
  /// or breaks the protocol, an individual that does not decode, or too many
  /// stalls.
  bool run();
  bool failed() const { return failed_; }
  std::uint64_t nEvaluated() const { return nEvaluated_; }

  class connection;

 private:
  std::string server_, port_;
  wire::netCredentials credentials_;
  std::uint32_t maxStalls_;
  std::chrono::milliseconds stallTimeout_;
  std::uint32_t maxConnectionAttempts_;
  std::chrono::milliseconds connectionPause_;
  std::chrono::milliseconds maxConnectionWait_;
  bool returnRegardless_;
  wire::frameLimits limits_;
  bool failed_;
  std::uint64_t nEvaluated_;
  // The individual decoded from the full archive, its hash, and the copy
  // that own parts are loaded into; kept across reconnections.
  boost::shared_ptr<GIndividual> prototype_;
  boost::shared_ptr<GIndividual> work_;
  std::vector<boost::shared_ptr<GIndividual> > parents_;  // of the current generation, by slot
  bool hasPrototype_;
  wire::digest prototypeHash_;
};

} // namespace GenEvA
} // namespace Gem

#endif
