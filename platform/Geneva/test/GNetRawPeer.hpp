// A peer of the networked server on a blocking socket, for the tests of
// misbehaving peers: it speaks the frame protocol itself (handshake, tagged
// frames) and says whatever the test makes it say.
#ifndef GNETRAWPEER_HPP_
#define GNETRAWPEER_HPP_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "GNetProtocol.hpp"

namespace GenevaTest {

using namespace Gem::GenEvA::wire;

// Plays the client side of the frame protocol by hand, so a test can send correct, spoiled or
// untagged frames. The constructor connects and handshake must succeed next, since it sets up the
// two authenticators that tagged and readFrame depend on. Frames travel as header, payload and
// tag; read and write move raw bytes and report failure through their return value.
// answerEveryItem builds a whole client from these parts, going from READY and the prototype to a
// loop of work and results.
class rawPeer {
 public:
  explicit rawPeer(unsigned short port, const handshakeLabels& labels = handshakeLabelsOf("geneva-test"))
      : labels_(labels) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Bounds each recv at 5 seconds, so a silent server makes a read fail instead of hanging the
    // test.
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~rawPeer() { ::close(fd_); }
  bool connected() const { return connected_; }
  // A partial send counts as failure. MSG_NOSIGNAL turns a write to a closed connection into an
  // error return, where SIGPIPE would end the test process.
  bool write(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Loops because recv may hand over fewer bytes than asked for. On a close, an error or a timeout
  // it returns false, and bytes still has length n with just its first part filled.
  bool read(std::string& bytes, std::size_t n) {
    bytes.resize(n);
    std::size_t got = 0;
    while (got < n) {
      const ssize_t k = ::recv(fd_, &bytes[got], n - got, 0);
      if (k <= 0) return false;
      got += static_cast<std::size_t>(k);
    }
    return true;
  }
  /// True once the server has closed the connection (within 5 s).
  bool closedByServer() {
    char c;
    // Bytes still waiting are thrown away until the stream ends. A reset counts as closed too,
    // while a timeout gives false.
    for (;;) {
      const ssize_t k = ::recv(fd_, &c, 1, 0);
      if (k == 0) return true;
      if (k < 0) return errno == ECONNRESET;
    }
  }

  // The client's half of the handshake; true if the server accepted it.
  bool handshake(const std::string& secret) {
    const auto nc = makeNonce();
    nonceClient_.assign(reinterpret_cast<const char*>(nc.data()), nc.size());
    if (!write(untagged(frameType::HELLO, nonceClient_))) return false;
    std::string header, body;
    // The whole body is read, though just the nonce is used, so that the stream stands at the
    // start of the next frame.
    if (!read(header, HEADERSIZE) || !read(body, NONCESIZE + TAGSIZE + TAGSIZE)) return false;
    nonceServer_ = body.substr(0, NONCESIZE);
    const handshakeLabels& labels = labels_;
    // A given secret serves as the key as it is; without one, handshakeKey derives it from a
    // default secretInfo and the labels.
    const std::string key = secret.empty() ? handshakeKey(secretInfo(), labels) : secret;
    if (!write(untagged(frameType::RESPONSE,
                        toString(handshakeProof(key, labels.client.c_str(), nonceClient_, nonceServer_)))))
      return false;
    // Each direction gets its own key through its label, bound to both nonces. Both must be in
    // place before readFrame, which checks the tag of the WELCOME frame with in_.
    out_ = frameAuthenticator(handshakeProof(key, labels.clientToServer.c_str(), nonceClient_, nonceServer_));
    in_ = frameAuthenticator(handshakeProof(key, labels.serverToClient.c_str(), nonceClient_, nonceServer_));
    frameHeader h;
    return readFrame(h, body) && h.type == frameType::WELCOME;
  }

  bool readFrame(frameHeader& h, std::string& payload) {
    std::string header, rest;
    if (!read(header, HEADERSIZE)) return false;
    // A true result from decodeHeader means the header was refused, so the payload is not read.
    if (decodeHeader(reinterpret_cast<const std::uint8_t*>(header.data()), receiver::CLIENT, true, frameLimits(), h))
      return false;
    if (!read(rest, h.payloadLength + TAGSIZE)) return false;
    payload = rest.substr(0, h.payloadLength);
    return in_.check(reinterpret_cast<const std::uint8_t*>(header.data()), payload.data(), payload.size(),
                     reinterpret_cast<const std::uint8_t*>(rest.data() + h.payloadLength));
  }

  // The header comes by value: the length is set on a copy, and callers can use theirs again for
  // the next frame.
  std::string tagged(frameHeader h, const std::string& payload, bool spoilTag = false) {
    h.payloadLength = payload.size();
    const auto header = encodeHeader(h);
    digest tag = out_.tag(header.data(), payload.data(), payload.size());
    // Flipping one bit leaves the frame's length and layout intact, so the tag alone is wrong.
    if (spoilTag) tag[0] ^= 1;
    return std::string(reinterpret_cast<const char*>(header.data()), HEADERSIZE) + payload + toString(tag);
  }

  // For frames sent before the keys exist; zeros fill the tag's place to keep the usual frame
  // size.
  static std::string untagged(frameType type, const std::string& payload) {
    frameHeader h;
    h.type = type;
    h.payloadLength = payload.size();
    const auto header = encodeHeader(h);
    return std::string(reinterpret_cast<const char*>(header.data()), HEADERSIZE) + payload + std::string(TAGSIZE, '\0');
  }

 private:
  handshakeLabels labels_;
  int fd_ = -1;
  bool connected_ = false;
  std::string nonceClient_, nonceServer_;
  frameAuthenticator in_, out_;
};

// A client that holds the secret and answers every individual of every
// batch with what answer makes of it, until the server ends the run or
// drops it; it then connects again, at most connections times.  Returns
// how many of its connections the server closed.
inline int answerEveryItem(unsigned short port, const std::string& secret, const handshakeLabels& labels,
                           const std::function<resultItem(const batchItem&)>& answer, int connections) {
  int closed = 0;
  for (int c = 0; c < connections; ++c) {
    rawPeer p(port, labels);
    if (!p.connected() || !p.handshake(secret)) break;
    frameHeader h, ready;
    ready.type = frameType::READY;
    std::string payload;
    if (!p.write(p.tagged(ready, "")) || !p.readFrame(h, payload) || h.type != frameType::PROTOTYPE) break;
    // The second READY returns the hash of the prototype's payload.
    if (!p.write(p.tagged(ready, toString(sha256(payload.data(), payload.size()))))) break;
    for (;;) {
      // Any failed read counts as a closing, and the outer loop moves on to the next connection.
      if (!p.readFrame(h, payload)) {
        ++closed;
        break;
      }
      // The end of the run stops the function at once, with connections left over or not.
      if (h.type == frameType::BYE) return closed;
      if (h.type != frameType::WORK) continue;
      std::vector<batchItem> items;
      std::string why;
      if (!decodeBatch(payload.data(), payload.size(), items, why)) return closed;
      std::vector<resultItem> results;
      for (const batchItem& it : items) results.push_back(answer(it));
      // Starting from the WORK header sends its other fields back with the answer; tagged sets the
      // new length.
      frameHeader result = h;
      result.type = frameType::RESULT;
      if (!p.write(p.tagged(result, encodeResults(0.001, results)))) {
        ++closed;
        break;
      }
    }
  }
  return closed;
}

} // namespace GenevaTest

#endif
