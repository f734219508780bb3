// The server end of networked evaluation: listens for GAsioTCPClient
// processes, authenticates them, and feeds them the individuals of the
// GIndividualBroker it is enrolled with (protocol: GNetProtocol.hpp).
//
//   boost::shared_ptr<GAsioTCPConsumer> gatc(new GAsioTCPConsumer(port, 0, "", credentials));
//   gatc->setSerializationMode(serMode);
//   GINDIVIDUALBROKER->enrol(gatc);
//
// The program gives the credentials: where the shared secret comes from and
// the labels of the handshake.  Without a secret the consumer listens on
// 127.0.0.1 only (and says so); with one, on all IPv4 interfaces.  A peer that fails the
// handshake, sends a malformed, oversized or badly tagged frame, or an
// result that does not fit the run's individuals is dropped with a warning naming its
// address; the run goes on with the others.
#ifndef GASIOTCPCONSUMER_HPP_
#define GASIOTCPCONSUMER_HPP_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "GEnums.hpp"
#include "GIndividualBroker.hpp"
#include "GNetProtocol.hpp"

namespace Gem {
namespace GenEvA {

struct consumerStatistics {
  std::uint64_t prototypeFrames = 0, prototypeBytes = 0;  ///< full archives sent (bytes on the wire)
  std::uint64_t generationFrames = 0, generationBytes = 0;  ///< parents of generations sent
  std::uint64_t workFrames = 0, workItems = 0, workBytes = 0;  ///< batches sent
  std::uint64_t resultFrames = 0, resultItems = 0, resultBytes = 0;  ///< RESULT frames received
  std::uint64_t authenticatedPeers = 0;
  std::uint64_t droppedPeers = 0;
};

class GAsioTCPConsumer : public GBaseConsumer {
 public:
  /// Binds port (0: any free port, see getPort()) and starts serving.
  /// listenerThreads is the number of threads that serve the network
  /// (0: one per core, at most 4).  Throws if the port cannot be bound or
  /// the credentials cannot load the secret they name.  listenAddress
  /// narrows where a consumer with a secret listens (e.g. "127.0.0.1", ""
  /// for all); without a secret it is always the loopback interface.
  GAsioTCPConsumer(const unsigned short& port, const std::size_t& listenerThreads, const std::string& listenAddress,
                   const wire::netCredentials& credentials);
  ~GAsioTCPConsumer() override;

  /// Archive kind of the individuals sent to clients (clients answer in kind).
  void setSerializationMode(const serializationMode& mode);
  serializationMode getSerializationMode() const;
  /// Size limits of received frames (results; everything else is tiny).
  void setFrameLimits(const wire::frameLimits& limits);
  /// Batches a client may hold at once (default 2: it computes one while
  /// the results of the other travel and the next one arrives).
  void setWorkWindow(const std::size_t& n);
  /// Time a new connection has to complete the handshake.
  void setHandshakeTimeout(const std::chrono::milliseconds& t);
  /// The time a new connection has for its first handshake frame (default
  /// 2 s); the rest of the handshake then has the handshake time-out.
  void setFirstFrameTimeout(const std::chrono::milliseconds& t);

  unsigned short getPort() const;
  consumerStatistics getStatistics() const;
  /// Closes all connections and stops the network threads.
  void shutdown();

  void attach(GIndividualBroker* broker) override;
  void beginRun(const GIndividual& prototype) override;
  void workAvailable() override;
  void endRun() override;
  std::size_t connectedClients() const override;
  bool dropClient(const void* taker, const std::string& reason) override;

  struct core;

 private:
  std::shared_ptr<core> core_;
};

} // namespace GenEvA
} // namespace Gem

#endif
