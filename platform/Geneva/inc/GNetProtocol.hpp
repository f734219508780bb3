// The wire protocol between GAsioTCPConsumer (server) and GAsioTCPClient.
//
// Frame = header (32 bytes) | payload (payloadLength bytes) | tag (32 bytes)
//
//   offset size  field
//        0    4  magic "GEVA"
//        4    1  version (1)
//        5    1  message type (frameType below)
//        6    1  archive kind of the payload (serializationMode, 0xFF: none)
//        7    1  reserved, 0
//        8    8  individual id (position in its generation), big-endian
//       16    8  generation (numbered by the server, never reused in a run)
//       24    8  payload length, big-endian
//
// Handshake (before it, a server accepts nothing but these tiny frames; the
// tag of handshake frames is all zero and their payloads are raw bytes):
//   client -> HELLO      nonce Nc (32 bytes)
//   server -> CHALLENGE  nonce Ns (32) | HMAC(K, "<app> server" | Nc | Ns)
//   client -> RESPONSE   HMAC(K, "<app> client" | Nc | Ns)
// K is the shared secret, <app> the name of the program that runs server
// and clients (handshakeLabels: the program gives both).  Both sides prove that they know it, and a proof
// is bound to two fresh nonces, so a recorded handshake cannot be replayed.
// Afterwards every frame carries tag = HMAC(k_dir, seq | header | payload),
// k_dir = HMAC(K, "<app> c2s" | Nc | Ns) or "<app> s2c", seq a per-direction
// frame counter that is not sent.  The receiver checks the size limit on the
// header, reads payload and tag, and compares the tag in constant time
// before anything of the payload is decoded; a frame that fails any check
// ends the connection.
//
// After the server's WELCOME the client sends READY with the SHA-256 hash
// of the full archive it holds (or an empty payload).  The server answers:
//   PROTOTYPE   the full archive of an individual of the run (once per
//               client and run; the client keeps it decoded under its hash
//               and answers READY with that hash),
//   GENERATION  hash | parent count (4) | per parent: 1 byte 0 (unchanged
//               since this client's last generation) or 1 and the length (4)
//               and the parent's plain own part (GPlainState.hpp); the
//               header's generation field numbers it,
//   WORK        a batch of the generation's items: count (4) | per item:
//               id (4) | kind (1) | EVALUATE: length (4), plain own part |
//               BREED: parent slot (2), stream key (8), numbers the choice
//               of the parent drew (2),
//   BYE         the run is over.
// The client answers each WORK frame with one RESULT frame: seconds spent
// evaluating the batch (8) | count (4) | per item: id (4) | kind (1) |
// FITNESS: the fitness (8) | PARAMETERS: length (4), the plain own part it
// found | UNCHANGED: nothing (the start is kept) | FAILED: length (2), a
// short reason.  A GENERATION whose hash the client does not hold is
// answered with READY, which makes the server take back what it sent and
// send the full archive again.  All numbers are big-endian; the server
// decodes no archive of a client, only these fields, each checked.
#ifndef GNETPROTOCOL_HPP_
#define GNETPROTOCOL_HPP_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/optional.hpp>

namespace Gem {
namespace GenEvA {
namespace wire {

const std::size_t HEADERSIZE = 32;
const std::size_t TAGSIZE = 32;
const std::size_t NONCESIZE = 32;
const std::size_t HASHSIZE = 32;
const std::uint8_t VERSION = 2;
const std::uint8_t NOMODE = 0xFF;

typedef std::array<std::uint8_t, 32> digest;

enum class frameType : std::uint8_t {
  HELLO = 1,
  CHALLENGE = 2,
  RESPONSE = 3,
  WELCOME = 4,
  READY = 5,
  PROTOTYPE = 6,
  WORK = 7,
  RESULT = 8,
  FITNESS = 9,
  FAILED = 10,  ///< no longer sent: failures travel inside RESULT
  BYE = 11,
  GENERATION = 12
};

std::string frameTypeName(frameType t);

struct frameHeader {
  frameType type = frameType::HELLO;
  std::uint8_t mode = NOMODE;
  std::uint64_t id = 0;
  std::uint64_t generation = 0;
  std::uint64_t payloadLength = 0;
};

/// Largest payloads a receiver accepts, by kind of frame.
struct frameLimits {
  std::uint64_t prototype = std::uint64_t(1) << 30;  ///< full archive (1 GiB)
  std::uint64_t work = std::uint64_t(64) << 20;      ///< GENERATION and WORK
  std::uint64_t result = std::uint64_t(64) << 20;    ///< RESULT
  std::uint64_t control = 4096;                      ///< READY, FAILED, FITNESS, WELCOME, BYE
};

/// Which side receives a frame.
enum class receiver { SERVER, CLIENT };

std::array<std::uint8_t, HEADERSIZE> encodeHeader(const frameHeader& h);

/// Checks the syntax of a received header and its size against the limits
/// for this receiver and handshake state.  Returns an empty optional if the
/// frame may be read, the reason for dropping the peer otherwise.  Nothing
/// beyond these 32 bytes is looked at.
boost::optional<std::string> decodeHeader(const std::uint8_t* bytes, receiver side, bool authenticated,
                                          const frameLimits& limits, frameHeader& out);

/// The exact payload length of a handshake frame.
std::uint64_t handshakePayloadLength(frameType t);

// --- cryptography (OpenSSL libcrypto) ---
digest sha256(const void* data, std::size_t size);
digest hmacSha256(const std::string& key, const std::string& message);
/// Constant-time comparison of two byte ranges of equal length.
bool equalConstantTime(const std::uint8_t* a, const std::uint8_t* b, std::size_t n);
/// Bytes from the operating system's cryptographic generator.
std::array<std::uint8_t, NONCESIZE> makeNonce();

std::string toString(const digest& d);
std::string toHex(const std::uint8_t* p, std::size_t n);

/// The labels that bind the handshake's proofs and frame keys to one
/// program, and the key used when no secret is set.
struct handshakeLabels {
  std::string server, client, clientToServer, serverToClient;
  std::string keyWithoutSecret;
};

/// The labels of the program called application: "<app> server", "<app>
/// client", "<app> c2s", "<app> s2c", and "<app>: no shared secret".
handshakeLabels handshakeLabelsOf(const std::string& application);

/// The proofs and keys of the handshake (see above).
digest handshakeProof(const std::string& secret, const char* label, const std::string& nonceClient,
                      const std::string& nonceServer);

/// Tags and checks the frames of one direction of a connection.
class frameAuthenticator {
 public:
  frameAuthenticator() : sequence_(0) {}
  explicit frameAuthenticator(const digest& key) : key_(toString(key)), sequence_(0) {}
  /// The tag of the next frame (advances the frame counter).
  digest tag(const std::uint8_t* header, const char* payload, std::size_t size);
  /// Whether tag is that of the next frame (advances the counter either way).
  bool check(const std::uint8_t* header, const char* payload, std::size_t size, const std::uint8_t* tag);

 private:
  std::string key_;
  std::uint64_t sequence_;
};

// --- the shared secret ---
struct secretInfo {
  bool present = false;
  std::string bytes;
  std::string source;  ///< where it came from, for messages (never the value)
};

/// What the program tells both ends about itself: how it finds its shared
/// secret and how it labels the handshake.
struct netCredentials {
  /// Fills the secret (present = false if none is set); returns false with
  /// the reason if a secret is named but cannot be read.  Called by the
  /// consumer's constructor and at the start of each client run().
  std::function<bool(secretInfo&, std::string&)> loadSecret;
  /// Where loadSecret looks, for messages (e.g. the names of the variables).
  std::string secretOrigin;
  handshakeLabels labels;
};

/// The key of the handshake: the secret, or the labels' fixed public text
/// when no secret is set (the server then listens on the loopback only).
std::string handshakeKey(const secretInfo& s, const handshakeLabels& labels);

/// The server's half of the handshake: HELLO, then RESPONSE, nothing else.
class serverHandshake {
 public:
  serverHandshake(const std::string& key, const handshakeLabels& labels) : key_(key), labels_(labels) {}
  bool authenticated() const { return state_ == AUTHENTICATED; }
  /// The reason for dropping the peer if a frame of type t is out of order.
  boost::optional<std::string> orderFault(frameType t) const;
  /// The payload of the CHALLENGE that answers the HELLO payload hello.
  std::string challenge(const char* hello);
  /// Whether the RESPONSE payload proves the secret; if so, the keys of
  /// both directions are set and the handshake is done.
  bool acceptResponse(const char* response, frameAuthenticator& in, frameAuthenticator& out);

 private:
  enum { AWAIT_HELLO, AWAIT_RESPONSE, AUTHENTICATED } state_ = AWAIT_HELLO;
  std::string key_;
  handshakeLabels labels_;
  std::string nonceClient_, nonceServer_;
};

/// The client's half: HELLO out, CHALLENGE in, RESPONSE out.
class clientHandshake {
 public:
  clientHandshake(const std::string& key, const handshakeLabels& labels) : key_(key), labels_(labels) {}
  /// The payload of the HELLO, with a fresh nonce.
  std::string hello();
  /// Whether the CHALLENGE payload proves that the server knows the secret.
  bool acceptChallenge(const char* challenge);
  /// The payload of the RESPONSE, and the keys of both directions.
  std::string response(frameAuthenticator& in, frameAuthenticator& out) const;

 private:
  std::string key_;
  handshakeLabels labels_;
  std::string nonceClient_, nonceServer_;
};

// --- framing, the same at both ends ---

/// The header and tag that go around a payload on the wire; handshake
/// frames (no authenticator) carry a tag of zeros.
struct sealedFrame {
  std::array<std::uint8_t, HEADERSIZE> header{};
  digest tag{};
};
sealedFrame sealFrame(const frameHeader& h, const char* payload, std::size_t size, frameAuthenticator* tagger);

/// What is wrong with a received frame.
enum class frameFault { NONE, MALFORMED, NO_MEMORY, BAD_TAG };

/// Receives the frames of one connection: the header into headerBuffer(),
/// then, if headerReceived() accepts it, payload and tag into body(), and
/// bodyReceived() checks the tag before anything of the payload is used.
class frameReceiver {
 public:
  explicit frameReceiver(receiver side) : side_(side) {}
  std::uint8_t* headerBuffer() { return header_.data(); }
  /// Checks the header (decodeHeader) and makes room for payload and tag;
  /// reason says why not.
  frameFault headerReceived(bool authenticated, const frameLimits& limits, std::string& reason);
  char* body() { return body_.data(); }
  std::size_t bodySize() const { return body_.size(); }
  /// Checks the tag of an authenticated frame (in: the receiving direction's
  /// authenticator; nullptr during the handshake).
  frameFault bodyReceived(frameAuthenticator* in);
  const frameHeader& header() const { return h_; }
  const char* payload() const { return body_.data(); }
  std::size_t payloadSize() const { return static_cast<std::size_t>(h_.payloadLength); }
  /// Gives back the memory of the body if it holds more than bytes.
  void releaseBodyAbove(std::size_t bytes) {
    if (body_.capacity() > bytes) std::vector<char>().swap(body_);
  }

 private:
  receiver side_;
  std::array<std::uint8_t, HEADERSIZE> header_{};
  frameHeader h_;
  std::vector<char> body_;
};

/// Big-endian doubles.
std::string encodeDouble(double v);
double decodeDouble(const char* p);

// --- the payloads of GENERATION, WORK and RESULT ---

/// One parent of a GENERATION frame: null if the client holds it already.
std::string encodeGeneration(const digest& hash, const std::vector<const std::string*>& parents);
struct decodedGeneration {
  digest hash{};
  /// Per slot: whether it changed, and where its plain own part lies in the payload.
  std::vector<bool> changed;
  std::vector<std::pair<const char*, std::size_t> > plain;
};
bool decodeGeneration(const char* p, std::size_t n, decodedGeneration& out, std::string& why);

enum class itemKind : std::uint8_t { EVALUATE = 0, BREED = 1 };
struct batchItem {
  std::uint32_t id = 0;
  itemKind kind = itemKind::EVALUATE;
  const char* plain = nullptr;  ///< EVALUATE, within the payload (decoding) or the caller's bytes
  std::size_t plainSize = 0;
  std::uint16_t parent = 0;  ///< BREED
  std::uint64_t streamKey = 0;
  std::uint16_t draws = 0;
};
std::string encodeBatch(const std::vector<batchItem>& items);
bool decodeBatch(const char* p, std::size_t n, std::vector<batchItem>& out, std::string& why);

enum class resultKind : std::uint8_t { FITNESS = 0, PARAMETERS = 1, UNCHANGED = 2, FAILED = 3 };
struct resultItem {
  std::uint32_t id = 0;
  resultKind kind = resultKind::FITNESS;
  double fitness = 0.;
  std::string bytes;  ///< PARAMETERS: the plain own part; FAILED: the reason
};
std::string encodeResults(double evaluatingSeconds, const std::vector<resultItem>& items);
/// Syntax only; at most maxItems items.
bool decodeResults(const char* p, std::size_t n, std::size_t maxItems, double& evaluatingSeconds,
                   std::vector<resultItem>& out, std::string& why);

} // namespace wire
} // namespace GenEvA
} // namespace Gem

#endif
