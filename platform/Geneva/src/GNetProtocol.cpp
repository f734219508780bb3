/*
 * Encodes, checks and decodes the frames that server and client exchange, and lets both ends prove
 * that they hold the same key. The server answers the client's nonce with its own nonce and a
 * proof; the client verifies that, replies with its proof, and both derive one frameAuthenticator
 * per direction. From then on a tag covers a running sequence number, the header and the payload,
 * so both ends must tag and check frames in the same order. A received header is checked before
 * its body buffer is sized, and the payload decoders then parse with their own bounds checks.
 */
#include "GNetProtocol.hpp"

#include "GPlainState.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include "GArchiveT.hpp"

namespace Gem {
namespace GenEvA {
namespace wire {

namespace {
const std::uint8_t MAGIC[4] = {'G', 'E', 'V', 'A'};

// Writes the highest byte first on any host, so the wire format does not depend on byte order: 258
// becomes six zero bytes, then 1 and 2.
void putU64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

// Undoes putU64 by shifting earlier bytes up: trailing bytes 1 and 2 give (1 << 8) | 2 = 258.
std::uint64_t getU64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

bool needsMode(frameType t) { return t == frameType::PROTOTYPE; }

// The largest payload of an authenticated frame of type t for this side;
// 0 with ok = false for types this side never receives.
std::uint64_t payloadLimit(frameType t, receiver side, const frameLimits& l, bool& ok) {
  ok = true;
  if (side == receiver::SERVER) {
    switch (t) {
      case frameType::READY: return HASHSIZE;
      case frameType::RESULT: return l.result;
      default: break;
    }
  } else {
    switch (t) {
      case frameType::WELCOME: return 0;
      case frameType::PROTOTYPE: return l.prototype;
      case frameType::WORK: return l.work;
      case frameType::GENERATION: return l.work;
      case frameType::BYE: return 0;
      default: break;
    }
  }
  // Handshake types end up here too, so a second HELLO on an authenticated connection is refused.
  ok = false;
  return 0;
}
} // namespace

std::string frameTypeName(frameType t) {
  switch (t) {
    case frameType::HELLO: return "HELLO";
    case frameType::CHALLENGE: return "CHALLENGE";
    case frameType::RESPONSE: return "RESPONSE";
    case frameType::WELCOME: return "WELCOME";
    case frameType::READY: return "READY";
    case frameType::PROTOTYPE: return "PROTOTYPE";
    case frameType::WORK: return "WORK";
    case frameType::RESULT: return "RESULT";
    case frameType::FITNESS: return "FITNESS";
    case frameType::FAILED: return "FAILED";
    case frameType::BYE: return "BYE";
    case frameType::GENERATION: return "GENERATION";
  }
  return "unknown";
}

// The fields end at byte 24 + 8 = 32, so HEADERSIZE must be at least that. decodeHeader reads the
// same offsets; change both together, along with VERSION.
std::array<std::uint8_t, HEADERSIZE> encodeHeader(const frameHeader& h) {
  std::array<std::uint8_t, HEADERSIZE> b{};
  std::memcpy(b.data(), MAGIC, 4);
  b[4] = VERSION;
  b[5] = static_cast<std::uint8_t>(h.type);
  b[6] = h.mode;
  b[7] = 0;
  putU64(b.data() + 8, h.id);
  putU64(b.data() + 16, h.generation);
  putU64(b.data() + 24, h.payloadLength);
  return b;
}

// HELLO is the client's nonce, CHALLENGE the server's nonce followed by its proof, and RESPONSE
// the client's proof alone.
std::uint64_t handshakePayloadLength(frameType t) {
  switch (t) {
    case frameType::HELLO: return NONCESIZE;
    case frameType::CHALLENGE: return NONCESIZE + TAGSIZE;
    case frameType::RESPONSE: return TAGSIZE;
    default: return 0;
  }
}

// Returns none for an acceptable header, otherwise the reason for refusing it. After a refusal out
// may be partly filled and must not be used.
boost::optional<std::string> decodeHeader(const std::uint8_t* b, receiver side, bool authenticated,
                                          const frameLimits& limits, frameHeader& out) {
  // Magic and version come first, because the meaning of the later bytes depends on them.
  if (std::memcmp(b, MAGIC, 4) != 0) return std::string("not a frame of this protocol (bad magic)");
  if (b[4] != VERSION) return "protocol version " + std::to_string(b[4]) + ", expected " + std::to_string(VERSION);
  if (b[7] != 0) return std::string("reserved header byte is not zero");
  const std::uint8_t rawType = b[5];
  // The raw byte is tested before the cast, so out.type holds a value within the known range. A
  // new type numbered above GENERATION is refused until this bound is raised.
  if (rawType < 1 || rawType > static_cast<std::uint8_t>(frameType::GENERATION))
    return "unknown message type " + std::to_string(rawType);
  out.type = static_cast<frameType>(rawType);
  out.mode = b[6];
  out.id = getU64(b + 8);
  out.generation = getU64(b + 16);
  out.payloadLength = getU64(b + 24);
  const std::string name = frameTypeName(out.type);

  // Before authentication the length must match exactly, so a peer that has proved nothing cannot
  // make headerReceived allocate a large buffer.
  if (!authenticated) {
    const frameType expected[] = {frameType::HELLO, frameType::RESPONSE};
    const bool serverSide = side == receiver::SERVER;
    // The server accepts both of its handshake types here; which one is due depends on the
    // connection's state and is decided by serverHandshake::orderFault.
    const bool allowed = serverSide ? (out.type == expected[0] || out.type == expected[1])
                                    : out.type == frameType::CHALLENGE;
    if (!allowed) return name + " frame before authentication";
    if (out.payloadLength != handshakePayloadLength(out.type))
      return name + " frame of " + std::to_string(out.payloadLength) + " bytes; the handshake frame has " +
             std::to_string(handshakePayloadLength(out.type));
    if (out.mode != NOMODE) return name + " frame with an archive kind";
    return boost::none;
  }

  bool ok = false;
  const std::uint64_t limit = payloadLimit(out.type, side, limits, ok);
  if (!ok) return name + " frame is not expected by this side";
  // This bound must hold before headerReceived sizes the body from the length the peer sent.
  if (out.payloadLength > limit)
    return name + " frame of " + std::to_string(out.payloadLength) + " bytes exceeds the limit of " +
           std::to_string(limit);
  if (needsMode(out.type)) {
    if (!isValidSerializationMode(out.mode)) return name + " frame with unknown archive kind " + std::to_string(out.mode);
  } else if (out.mode != NOMODE) {
    return name + " frame with an archive kind";
  }
  // A hash and a 4-byte count are the least encodeGeneration writes, namely for an empty parent
  // list.
  if (out.type == frameType::GENERATION && out.payloadLength < HASHSIZE + 4)
    return std::string("GENERATION frame without a hash");
  if (out.type == frameType::WORK && out.payloadLength < 4) return std::string("WORK frame without a count");
  // 8 bytes of evaluating time plus a 4-byte count make 12, the size of a result without items.
  if (out.type == frameType::RESULT && out.payloadLength < 12) return std::string("RESULT frame without a count");
  // payloadLimit has already capped the length at HASHSIZE; this leaves only an empty payload or
  // one whole hash.
  if (out.type == frameType::READY && out.payloadLength != 0 && out.payloadLength != HASHSIZE)
    return std::string("READY frame of wrong size");
  return boost::none;
}

digest sha256(const void* data, std::size_t size) {
  digest d{};
  unsigned int n = 0;
  if (EVP_Digest(data, size, d.data(), &n, EVP_sha256(), nullptr) != 1 || n != d.size())
    throw std::runtime_error("SHA-256 failed");
  return d;
}

namespace {
// HMAC-SHA256 over a list of byte ranges, without copying them together.
struct byteRange {
  const void* data;
  std::size_t size;
};

// Gives the same digest as one HMAC over the joined ranges. The borders between ranges do not
// enter the digest, so callers put parts of fixed size first to keep the input unambiguous.
digest hmacRanges(const std::string& key, std::initializer_list<byteRange> parts) {
  if (key.empty()) throw std::runtime_error("HMAC-SHA256 needs a non-empty key");
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  // OpenSSL wants a non-const char pointer here, hence the local array; size 0 lets it measure the
  // string itself.
  char digestName[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digestName, 0), OSSL_PARAM_construct_end()};
  digest d{};
  std::size_t n = 0;
  // Once ok is false the later calls are skipped, so a failed fetch or init never reaches update
  // or final with a bad context.
  bool ok = ctx && EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) == 1;
  for (const byteRange& r : parts)
    ok = ok && EVP_MAC_update(ctx, static_cast<const unsigned char*>(r.data), r.size) == 1;
  ok = ok && EVP_MAC_final(ctx, d.data(), &n, d.size()) == 1;
  // Both objects are freed before the result is tested, so the throw below leaks neither. OpenSSL
  // accepts null in both calls.
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  if (!ok || n != d.size()) throw std::runtime_error("HMAC-SHA256 failed");
  return d;
}
} // namespace

digest hmacSha256(const std::string& key, const std::string& message) {
  return hmacRanges(key, {{message.data(), message.size()}});
}

// The time taken does not depend on where the first difference lies, so a peer trying out tags
// cannot learn from it how many bytes were right.
bool equalConstantTime(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  return CRYPTO_memcmp(a, b, n) == 0;
}

// Throws instead of returning the zero-filled array: a predictable nonce would let an old proof be
// used again.
std::array<std::uint8_t, NONCESIZE> makeNonce() {
  std::array<std::uint8_t, NONCESIZE> n{};
  if (RAND_bytes(n.data(), static_cast<int>(n.size())) != 1) throw std::runtime_error("no random bytes for a nonce");
  return n;
}

std::string toString(const digest& d) { return std::string(reinterpret_cast<const char*>(d.data()), d.size()); }

// High half first, two digits per byte: 0xA7 becomes "a7".
std::string toHex(const std::uint8_t* p, std::size_t n) {
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += hex[p[i] >> 4];
    s += hex[p[i] & 0xF];
  }
  return s;
}

// The zero byte ends the label, and the nonces have a fixed size, so different inputs cannot join
// into the same message. The label alone separates the two proofs and the two frame keys made from
// one pair of nonces.
digest handshakeProof(const std::string& secret, const char* label, const std::string& nonceClient,
                      const std::string& nonceServer) {
  return hmacSha256(secret, std::string(label) + '\0' + nonceClient + nonceServer);
}

// The sequence number is not sent; each end counts for itself. A lost, repeated or reordered frame
// therefore gets a different tag at the receiver. Call this once per frame, in sending order.
digest frameAuthenticator::tag(const std::uint8_t* header, const char* payload, std::size_t size) {
  std::uint8_t seq[8];
  putU64(seq, sequence_++);
  return hmacRanges(key_, {{seq, sizeof seq}, {header, HEADERSIZE}, {payload, size}});
}

// Uses up a sequence number whether or not the tag matches, so checking the same frame a second
// time fails.
bool frameAuthenticator::check(const std::uint8_t* header, const char* payload, std::size_t size,
                               const std::uint8_t* t) {
  const digest expected = tag(header, payload, size);
  return equalConstantTime(expected.data(), t, TAGSIZE);
}

// Both ends must pass the same application name, or their proofs differ and the handshake fails.
// The labels must stay distinct: they keep one side's proof from serving as the other's and give
// each direction its own key.
handshakeLabels handshakeLabelsOf(const std::string& application) {
  handshakeLabels l;
  l.server = application + " server";
  l.client = application + " client";
  l.clientToServer = application + " c2s";
  l.serverToClient = application + " s2c";
  l.keyWithoutSecret = application + ": no shared secret";
  return l;
}

// Without a secret the key is a fixed text built from the application name, since hmacRanges
// refuses an empty key. The handshake then shows only that both ends use the same name. A secret
// marked present but empty makes hmacRanges throw.
std::string handshakeKey(const secretInfo& s, const handshakeLabels& labels) {
  return s.present ? s.bytes : labels.keyWithoutSecret;
}

// Ask this before calling challenge or acceptResponse, which do not look at state_ themselves.
// Once authenticated it objects to nothing, as decodeHeader then refuses handshake types.
boost::optional<std::string> serverHandshake::orderFault(frameType t) const {
  if (state_ == AWAIT_HELLO && t != frameType::HELLO)
    return "handshake out of order: " + frameTypeName(t) + " before HELLO";
  if (state_ == AWAIT_RESPONSE && t != frameType::RESPONSE)
    return "handshake out of order: " + frameTypeName(t) + " instead of RESPONSE";
  return boost::none;
}

// hello must point to NONCESIZE bytes, which the exact length check in decodeHeader ensures. The
// nonce may contain zero bytes, so it is copied by length. The reply is the server's nonce
// followed by its proof, as acceptChallenge reads it.
std::string serverHandshake::challenge(const char* hello) {
  nonceClient_.assign(hello, NONCESIZE);
  const auto ns = makeNonce();
  nonceServer_.assign(reinterpret_cast<const char*>(ns.data()), ns.size());
  state_ = AWAIT_RESPONSE;
  return nonceServer_ + toString(handshakeProof(key_, labels_.server.c_str(), nonceClient_, nonceServer_));
}

bool serverHandshake::acceptResponse(const char* response, frameAuthenticator& in, frameAuthenticator& out) {
  const digest expected = handshakeProof(key_, labels_.client.c_str(), nonceClient_, nonceServer_);
  // Returning here leaves in, out and state_ as they were, so a wrong proof never yields frame
  // keys.
  if (!equalConstantTime(expected.data(), reinterpret_cast<const std::uint8_t*>(response), TAGSIZE)) return false;
  in = frameAuthenticator(handshakeProof(key_, labels_.clientToServer.c_str(), nonceClient_, nonceServer_));
  out = frameAuthenticator(handshakeProof(key_, labels_.serverToClient.c_str(), nonceClient_, nonceServer_));
  state_ = AUTHENTICATED;
  return true;
}

// Must run before acceptChallenge and response, which mix this nonce into their proofs.
std::string clientHandshake::hello() {
  const auto nc = makeNonce();
  nonceClient_.assign(reinterpret_cast<const char*>(nc.data()), nc.size());
  return nonceClient_;
}

// The proof is recomputed with the server label, so a peer without the key cannot pass by sending
// back something the client made. challenge must hold NONCESIZE + TAGSIZE bytes.
bool clientHandshake::acceptChallenge(const char* challenge) {
  nonceServer_.assign(challenge, NONCESIZE);
  const digest proof = handshakeProof(key_, labels_.server.c_str(), nonceClient_, nonceServer_);
  return equalConstantTime(proof.data(), reinterpret_cast<const std::uint8_t*>(challenge + NONCESIZE), TAGSIZE);
}

// Call only after acceptChallenge has returned true: this uses the nonce stored there and does not
// repeat the check.
std::string clientHandshake::response(frameAuthenticator& in, frameAuthenticator& out) const {
  // Mirrors acceptResponse: the client's out and the server's in share the clientToServer key, and
  // the other pair shares serverToClient.
  out = frameAuthenticator(handshakeProof(key_, labels_.clientToServer.c_str(), nonceClient_, nonceServer_));
  in = frameAuthenticator(handshakeProof(key_, labels_.serverToClient.c_str(), nonceClient_, nonceServer_));
  return toString(handshakeProof(key_, labels_.client.c_str(), nonceClient_, nonceServer_));
}

// The length in h is ignored and replaced by size before encoding, because the tag covers the
// encoded header. Tagging advances the sequence, so frames must go out in the order they were
// sealed. Without a tagger no tag is computed.
sealedFrame sealFrame(const frameHeader& h, const char* payload, std::size_t size, frameAuthenticator* tagger) {
  frameHeader sized = h;
  sized.payloadLength = size;
  sealedFrame f;
  f.header = encodeHeader(sized);
  if (tagger) f.tag = tagger->tag(f.header.data(), payload, size);
  return f;
}

frameFault frameReceiver::headerReceived(bool authenticated, const frameLimits& limits, std::string& reason) {
  if (auto err = decodeHeader(header_.data(), side_, authenticated, limits, h_)) {
    reason = *err;
    return frameFault::MALFORMED;
  }
  try {
    // Room for the tag is added in every case, so even a WELCOME with no payload is followed by
    // TAGSIZE bytes, and so is an untagged handshake frame.
    body_.resize(static_cast<std::size_t>(h_.payloadLength) + TAGSIZE);
  } catch (const std::bad_alloc&) {
    reason = "no memory for a frame of " + std::to_string(h_.payloadLength) + " bytes";
    // Reported apart from MALFORMED, because the peer's header was valid and the shortage is on
    // this side.
    return frameFault::NO_MEMORY;
  }
  return frameFault::NONE;
}

// Needs body_ filled completely; the tag lies directly behind the payload. Call it once per frame,
// since check advances the sequence. A null in skips the check, as for handshake frames that come
// before the keys exist.
frameFault frameReceiver::bodyReceived(frameAuthenticator* in) {
  const std::size_t n = payloadSize();
  if (in && !in->check(header_.data(), body_.data(), n, reinterpret_cast<const std::uint8_t*>(body_.data() + n)))
    return frameFault::BAD_TAG;
  return frameFault::NONE;
}

// Sends the exact bit pattern, so no rounding occurs and negative zero survives. 1.0 is
// 0x3FF0000000000000 and goes out as 3F F0 and six zero bytes. memcpy avoids the undefined
// behaviour of reading a double through an integer pointer.
std::string encodeDouble(double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  std::uint8_t b[8];
  putU64(b, bits);
  return std::string(reinterpret_cast<const char*>(b), 8);
}

double decodeDouble(const char* p) {
  const std::uint64_t bits = getU64(reinterpret_cast<const std::uint8_t*>(p));
  double v = 0.;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// --- the payloads of GENERATION, WORK and RESULT ---

std::string encodeGeneration(const digest& hash, const std::vector<const std::string*>& parents) {
  std::string out(reinterpret_cast<const char*>(hash.data()), HASHSIZE);
  appendUint32(out, static_cast<std::uint32_t>(parents.size()));
  for (const std::string* p : parents) {
    // A null pointer marks an unchanged parent and costs one byte. With a null first parent and a
    // second of 3 bytes, the payload is HASHSIZE + 4 + 1 + (1 + 4 + 3) bytes.
    out.push_back(p ? 1 : 0);
    if (!p) continue;
    appendUint32(out, static_cast<std::uint32_t>(p->size()));
    out.append(*p);
  }
  return out;
}

// The entries of out.plain point into p, so that buffer must outlive them. On false, out may be
// partly filled and why gives the reason.
bool decodeGeneration(const char* p, std::size_t n, decodedGeneration& out, std::string& why) {
  plainReader r(p, n);
  const char* hash = nullptr;
  std::uint32_t count = 0;
  // A parent takes at least its flag byte, so a count above the bytes left cannot be true. Testing
  // it here keeps a false count from causing a huge allocation below.
  if (!r.bytes(HASHSIZE, hash) || !r.uint32(count) || count > r.remaining()) {
    why = "GENERATION frame cut short";
    return false;
  }
  std::memcpy(out.hash.data(), hash, HASHSIZE);
  out.changed.assign(count, false);
  out.plain.assign(count, std::make_pair(nullptr, 0));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t flag = 0;
    if (!r.uint8(flag) || flag > 1) {
      why = "GENERATION frame with a bad parent flag";
      return false;
    }
    // The entry keeps changed = false and a null pointer, which tells the caller that no new data
    // came for this parent.
    if (flag == 0) continue;
    std::uint32_t size = 0;
    const char* at = nullptr;
    if (!r.uint32(size) || !r.bytes(size, at)) {
      why = "GENERATION frame cut short";
      return false;
    }
    out.changed[i] = true;
    out.plain[i] = std::make_pair(at, static_cast<std::size_t>(size));
  }
  if (!r.atEnd()) {
    why = "GENERATION frame with bytes left over";
    return false;
  }
  return true;
}

std::string encodeBatch(const std::vector<batchItem>& items) {
  std::string out;
  // 17 bytes is an item that is not EVALUATE: 4 id, 1 kind, 2 parent, 8 stream key, 2 draws.
  // EVALUATE items take 9 plus their data, so this is only an estimate.
  out.reserve(4 + 17 * items.size());
  appendUint32(out, static_cast<std::uint32_t>(items.size()));
  for (const batchItem& it : items) {
    appendUint32(out, it.id);
    out.push_back(static_cast<char>(it.kind));
    if (it.kind == itemKind::EVALUATE) {
      appendUint32(out, static_cast<std::uint32_t>(it.plainSize));
      out.append(it.plain, it.plainSize);
    } else {
      // High byte first: parent 258 goes out as 1, 2.
      out.push_back(static_cast<char>(it.parent >> 8));
      out.push_back(static_cast<char>(it.parent & 0xFF));
      appendUint64(out, it.streamKey);
      out.push_back(static_cast<char>(it.draws >> 8));
      out.push_back(static_cast<char>(it.draws & 0xFF));
    }
  }
  return out;
}

bool decodeBatch(const char* p, std::size_t n, std::vector<batchItem>& out, std::string& why) {
  plainReader r(p, n);
  std::uint32_t count = 0;
  // Id and kind alone take 5 bytes, so 40 bytes left allow at most 8 items. Dividing, rather than
  // multiplying count, also rules out overflow.
  if (!r.uint32(count) || count > r.remaining() / 5) {
    why = "WORK frame with a bad count";
    return false;
  }
  out.assign(count, batchItem());
  for (batchItem& it : out) {
    std::uint8_t kind = 0;
    if (!r.uint32(it.id) || !r.uint8(kind) || kind > 1) {
      why = "WORK frame with a bad item";
      return false;
    }
    it.kind = static_cast<itemKind>(kind);
    bool ok;
    if (it.kind == itemKind::EVALUATE) {
      std::uint32_t size = 0;
      // it.plain points into the received buffer instead of owning a copy, so the items must not
      // outlive p.
      ok = r.uint32(size) && r.bytes(size, it.plain);
      it.plainSize = size;
    } else {
      ok = r.uint16(it.parent) && r.uint64(it.streamKey) && r.uint16(it.draws);
    }
    if (!ok) {
      why = "WORK frame cut short";
      return false;
    }
  }
  if (!r.atEnd()) {
    why = "WORK frame with bytes left over";
    return false;
  }
  return true;
}

std::string encodeResults(double evaluatingSeconds, const std::vector<resultItem>& items) {
  std::string out;
  // 12 bytes for time and count, and 13 for a FITNESS item: 4 id, 1 kind, 8 value. Longer items
  // make the string grow.
  out.reserve(12 + 13 * items.size());
  appendDouble(out, evaluatingSeconds);
  appendUint32(out, static_cast<std::uint32_t>(items.size()));
  for (const resultItem& it : items) {
    appendUint32(out, it.id);
    out.push_back(static_cast<char>(it.kind));
    switch (it.kind) {
      case resultKind::FITNESS:
        appendDouble(out, it.fitness);
        break;
      case resultKind::PARAMETERS:
        appendUint32(out, static_cast<std::uint32_t>(it.bytes.size()));
        out.append(it.bytes);
        break;
      // Id and kind already say everything; this 5-byte item is the smallest, which decodeResults
      // relies on when it bounds the count.
      case resultKind::UNCHANGED:
        break;
      case resultKind::FAILED: {
        // Cutting the text at 1000 bytes keeps its length within the two bytes written next: 1000
        // is 0x3E8, sent as 03 E8.
        const std::size_t size = std::min<std::size_t>(it.bytes.size(), 1000);
        out.push_back(static_cast<char>(size >> 8));
        out.push_back(static_cast<char>(size & 0xFF));
        out.append(it.bytes, 0, size);
        break;
      }
    }
  }
  return out;
}

bool decodeResults(const char* p, std::size_t n, std::size_t maxItems, double& evaluatingSeconds,
                   std::vector<resultItem>& out, std::string& why) {
  plainReader r(p, n);
  std::uint32_t count = 0;
  // maxItems is the caller's own bound on the count; the division by 5 also refuses counts that
  // the remaining bytes cannot hold, before out is allocated.
  if (!r.real(evaluatingSeconds) || !r.uint32(count) || count > maxItems || count > r.remaining() / 5) {
    why = "RESULT frame with a bad count";
    return false;
  }
  out.assign(count, resultItem());
  for (resultItem& it : out) {
    std::uint8_t kind = 0;
    if (!r.uint32(it.id) || !r.uint8(kind) || kind > 3) {
      why = "RESULT frame with a bad item";
      return false;
    }
    it.kind = static_cast<resultKind>(kind);
    // Starts true because UNCHANGED has nothing more to read.
    bool ok = true;
    const char* at = nullptr;
    if (it.kind == resultKind::FITNESS) {
      ok = r.real(it.fitness);
    } else if (it.kind == resultKind::PARAMETERS) {
      std::uint32_t size = 0;
      ok = r.uint32(size) && r.bytes(size, at);
      // Copied, unlike the pointers decodeBatch hands out, so results stay valid after the buffer
      // is reused.
      if (ok) it.bytes.assign(at, size);
    } else if (it.kind == resultKind::FAILED) {
      std::uint16_t size = 0;
      ok = r.uint16(size) && r.bytes(size, at);
      if (ok) it.bytes.assign(at, size);
    }
    if (!ok) {
      why = "RESULT frame cut short";
      return false;
    }
  }
  // Leftover bytes mean the count and the content disagree, so the whole frame is refused,
  // although out is already filled.
  if (!r.atEnd()) {
    why = "RESULT frame with bytes left over";
    return false;
  }
  return true;
}

} // namespace wire
} // namespace GenEvA
} // namespace Gem
