#include "GAsioTCPClient.hpp"

#include <cstring>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "GArchiveT.hpp"
#include "GLogHook.hpp"

namespace Gem {
namespace GenEvA {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace wire;

namespace {
enum class outcome { FINISHED, RETRY, FATAL };

const std::chrono::milliseconds CONNECTTIMEOUT(5000);
const std::chrono::milliseconds HANDSHAKETIMEOUT(10000);
const std::chrono::milliseconds TRANSFERTIMEOUT(300000);  // no progress at all for this long
} // namespace

// One TCP connection to the server, with blocking calls that time out.
class GAsioTCPClient::connection {
 public:
  connection(GAsioTCPClient& client, const std::string& key, bool hasSecret)
      : c_(client), key_(key), hasSecret_(hasSecret), socket_(io_) {}

  bool connect(std::string& why) {
    boost::system::error_code ec;
    tcp::resolver resolver(io_);
    const auto endpoints = resolver.resolve(c_.server_, c_.port_, ec);
    if (ec) {
      why = "cannot resolve " + c_.server_ + ":" + c_.port_ + ": " + ec.message();
      return false;
    }
    bool done = false;
    asio::async_connect(socket_, endpoints, [&](const boost::system::error_code& e, const tcp::endpoint&) {
      done = true;
      ec = e;
    });
    finish(done, ec, CONNECTTIMEOUT);
    if (ec) {
      why = "cannot connect to " + c_.server_ + ":" + c_.port_ + ": " + ec.message();
      return false;
    }
    socket_.set_option(tcp::no_delay(true), ec);
    socket_.set_option(asio::socket_base::keep_alive(true), ec);
    return true;
  }

  outcome serve(bool& authenticated, std::string& why) {
    authenticated = false;
    // Handshake.
    const auto nc = makeNonce();
    const std::string nonceClient(reinterpret_cast<const char*>(nc.data()), nc.size());
    if (!sendUntagged(frameType::HELLO, nonceClient, why)) return outcome::RETRY;
    frameHeader h;
    std::vector<char> body;
    outcome o;
    if (!readFrame(h, body, false, HANDSHAKETIMEOUT, why, o)) return o;
    const std::string nonceServer(body.data(), NONCESIZE);
    const digest serverProof = handshakeProof(key_, "evofit server", nonceClient, nonceServer);
    if (!equalConstantTime(serverProof.data(), reinterpret_cast<const std::uint8_t*>(body.data() + NONCESIZE), TAGSIZE)) {
      why = std::string("authentication failed: server and client do not share the same secret "
                        "(EVOFIT_SECRET or EVOFIT_SECRET_FILE)") +
            (hasSecret_ ? "" : "; this client has none");
      return outcome::FATAL;
    }
    if (!sendUntagged(frameType::RESPONSE, toString(handshakeProof(key_, "evofit client", nonceClient, nonceServer)), why))
      return outcome::RETRY;
    out_ = frameAuthenticator(handshakeProof(key_, "evofit c2s", nonceClient, nonceServer));
    in_ = frameAuthenticator(handshakeProof(key_, "evofit s2c", nonceClient, nonceServer));
    if (!readFrame(h, body, true, HANDSHAKETIMEOUT, why, o)) return o;
    if (h.type != frameType::WELCOME) {
      why = "the server sent " + frameTypeName(h.type) + " instead of WELCOME";
      return outcome::FATAL;
    }
    authenticated = true;
    Gem::Util::glogInfo("connected to the server " + c_.server_ + ":" + c_.port_);
    if (!sendReady(why)) return outcome::RETRY;

    // Work until the server ends the run.
    bool askedForPrototype = false;
    for (;;) {
      if (!readFrame(h, body, true, c_.stallTimeout_, why, o)) return o;
      const std::size_t n = static_cast<std::size_t>(h.payloadLength);
      switch (h.type) {
        case frameType::BYE:
          return outcome::FINISHED;
        case frameType::PROTOTYPE: {
          askedForPrototype = false;
          if (!takePrototype(body.data(), n, static_cast<serializationMode>(h.mode), why)) return outcome::FATAL;
          std::vector<char>().swap(body);  // the archive may be hundreds of MB
          if (!sendReady(why)) return outcome::RETRY;
          break;
        }
        case frameType::WORK: {
          if (!c_.hasPrototype_ || std::memcmp(body.data(), c_.prototypeHash_.data(), HASHSIZE) != 0) {
            // Ask for the full archive once; the server takes back what it sent.
            if (!askedForPrototype && !sendReady(why)) return outcome::RETRY;
            askedForPrototype = true;
            break;
          }
          if (!evaluate(h, body.data() + HASHSIZE, n - HASHSIZE, why)) return outcome::RETRY;
          break;
        }
        default:
          why = "unexpected " + frameTypeName(h.type) + " frame from the server";
          return outcome::FATAL;
      }
    }
  }

 private:
  // Runs the io context until the pending operation is done or timeout
  // passes without completion; then cancels it (ec: timed_out).
  void finish(bool& done, boost::system::error_code& ec, std::chrono::milliseconds timeout) {
    io_.restart();
    io_.run_for(timeout);
    if (!done) {
      boost::system::error_code ignored;
      socket_.cancel(ignored);
      io_.restart();
      io_.run();
      if (ec == asio::error::operation_aborted || !done) ec = asio::error::timed_out;
    }
  }

  // Reads exactly n bytes; idle is the longest wait for any progress.  With
  // stallable, a wait at the very start that ends without data is a stall:
  // counted, and waited through until the stall limit.
  bool readExact(char* p, std::size_t n, std::chrono::milliseconds idle, bool stallable, std::string& why,
                 outcome& o) {
    std::size_t got = 0;
    std::uint32_t stalls = 0;
    while (got < n) {
      bool done = false;
      boost::system::error_code ec;
      std::size_t k = 0;
      socket_.async_read_some(asio::buffer(p + got, n - got), [&](const boost::system::error_code& e, std::size_t m) {
        done = true;
        ec = e;
        k = m;
      });
      finish(done, ec, idle);
      got += k;
      if (!ec) continue;
      if (ec == asio::error::timed_out && stallable && got == 0) {
        ++stalls;
        if (c_.maxStalls_ != 0 && stalls > c_.maxStalls_) {
          why = "no frame from the server in " + std::to_string(stalls) + " periods of " +
                std::to_string(idle.count()) + " ms";
          o = outcome::FATAL;
          return false;
        }
        continue;
      }
      why = ec == asio::error::eof ? std::string("the server closed the connection")
                                   : "connection to the server lost: " + ec.message();
      o = outcome::RETRY;
      return false;
    }
    return true;
  }

  bool readFrame(frameHeader& h, std::vector<char>& body, bool authenticated, std::chrono::milliseconds idle,
                 std::string& why, outcome& o) {
    std::array<std::uint8_t, HEADERSIZE> header{};
    if (!readExact(reinterpret_cast<char*>(header.data()), HEADERSIZE, idle, authenticated, why, o)) return false;
    if (auto err = decodeHeader(header.data(), receiver::CLIENT, authenticated, c_.limits_, h)) {
      why = "malformed frame from the server: " + *err;
      o = outcome::FATAL;
      return false;
    }
    const std::size_t n = static_cast<std::size_t>(h.payloadLength);
    try {
      body.resize(n + TAGSIZE);
    } catch (const std::bad_alloc&) {
      why = "no memory for a frame of " + std::to_string(n) + " bytes";
      o = outcome::FATAL;
      return false;
    }
    if (!readExact(body.data(), body.size(), TRANSFERTIMEOUT, false, why, o)) return false;
    if (authenticated &&
        !in_.check(header.data(), body.data(), n, reinterpret_cast<const std::uint8_t*>(body.data() + n))) {
      why = "frame from the server with a bad authentication tag";
      o = outcome::FATAL;
      return false;
    }
    return true;
  }

  bool writeFrame(const std::array<std::uint8_t, HEADERSIZE>& header, const std::string& payload, const digest& tag,
                  std::string& why) {
    std::vector<asio::const_buffer> buffers{asio::buffer(header), asio::buffer(payload), asio::buffer(tag)};
    bool done = false;
    boost::system::error_code ec;
    asio::async_write(socket_, buffers, [&](const boost::system::error_code& e, std::size_t) {
      done = true;
      ec = e;
    });
    finish(done, ec, TRANSFERTIMEOUT);
    if (ec) why = "cannot send to the server: " + ec.message();
    return !ec;
  }

  bool sendUntagged(frameType type, const std::string& payload, std::string& why) {
    frameHeader h;
    h.type = type;
    h.payloadLength = payload.size();
    return writeFrame(encodeHeader(h), payload, digest{}, why);
  }

  bool send(frameType type, std::uint8_t mode, const frameHeader& about, const std::string& payload, std::string& why) {
    frameHeader h;
    h.type = type;
    h.mode = mode;
    h.id = about.id;
    h.generation = about.generation;
    h.payloadLength = payload.size();
    const auto header = encodeHeader(h);
    return writeFrame(header, payload, out_.tag(header.data(), payload.data(), payload.size()), why);
  }

  bool sendReady(std::string& why) {
    const std::string hash =
        c_.hasPrototype_ ? std::string(reinterpret_cast<const char*>(c_.prototypeHash_.data()), HASHSIZE) : std::string();
    return send(frameType::READY, NOMODE, frameHeader(), hash, why);
  }

  bool takePrototype(const char* data, std::size_t n, serializationMode mode, std::string& why) {
    GIndividual* loaded = nullptr;
    try {
      objectFromArchive(loaded, "individual", data, n, mode);
    } catch (const std::exception& e) {
      why = std::string("cannot decode the individual sent by the server (is its class exported in this program?): ") +
            e.what();
      return false;
    }
    if (!loaded) {
      why = "the server sent an empty individual";
      return false;
    }
    c_.prototype_.reset(loaded);
    c_.work_ = c_.prototype_->clone<GIndividual>();
    c_.prototypeHash_ = sha256(data, n);
    c_.hasPrototype_ = true;
    return true;
  }

  // Evaluates one individual and answers; false if the connection failed.
  bool evaluate(const frameHeader& h, const char* ownPart, std::size_t n, std::string& why) {
    const serializationMode mode = static_cast<serializationMode>(h.mode);
    GIndividual& ind = *c_.work_;
    std::string failure;
    double fitness = 0.;
    double arrived = 0.;
    try {
      ind.ownPartFromArchive(ownPart, n, mode);
      bool dirty = false;
      arrived = ind.getCurrentFitness(dirty);
      fitness = ind.fitness();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!failure.empty()) {
      c_.work_ = c_.prototype_->clone<GIndividual>();  // a fresh copy after a failure
      return send(frameType::FAILED, NOMODE, h, failure.substr(0, 1000), why);
    }
    ++c_.nEvaluated_;
    if (c_.returnRegardless_ || GIndividual::isBetter(fitness, arrived, ind.getMaxMode()))
      return send(frameType::RESULT, static_cast<std::uint8_t>(mode), h, encodeDouble(fitness) + ind.ownPartToArchive(mode),
                  why);
    return send(frameType::FITNESS, NOMODE, h, encodeDouble(fitness), why);
  }

  GAsioTCPClient& c_;
  std::string key_;
  bool hasSecret_;
  asio::io_context io_;
  tcp::socket socket_;
  frameAuthenticator in_, out_;
};

GAsioTCPClient::GAsioTCPClient(const std::string& server, const std::string& port)
    : server_(server), port_(port), maxStalls_(0), stallTimeout_(10000), maxConnectionAttempts_(100),
      connectionPause_(500), returnRegardless_(true), failed_(false), nEvaluated_(0), hasPrototype_(false),
      prototypeHash_{} {}

GAsioTCPClient::~GAsioTCPClient() {}

bool GAsioTCPClient::run() {
  failed_ = false;
  secretInfo secret;
  std::string error;
  if (!loadSharedSecret(secret, error)) {
    Gem::Util::glogWarn("client: " + error);
    failed_ = true;
    return false;
  }
  const std::string key = handshakeKey(secret);
  std::uint32_t attempts = 0;
  for (;;) {
    std::string why;
    bool authenticated = false;
    outcome o = outcome::RETRY;
    {
      connection c(*this, key, secret.present);
      if (c.connect(why)) o = c.serve(authenticated, why);
    }
    if (authenticated) attempts = 0;
    if (o == outcome::FINISHED) {
      Gem::Util::glogInfo("the server ended the run; this client evaluated " + std::to_string(nEvaluated_) +
                          " individuals");
      return true;
    }
    if (o == outcome::FATAL) {
      Gem::Util::glogWarn("client gives up: " + why);
      failed_ = true;
      return false;
    }
    ++attempts;
    if (maxConnectionAttempts_ != 0 && attempts >= maxConnectionAttempts_) {
      Gem::Util::glogWarn("client gives up after " + std::to_string(attempts) + " failed connection attempts to " +
                          server_ + ":" + port_ + "; last error: " + why);
      failed_ = true;
      return false;
    }
    if (attempts == 1 || attempts % 10 == 0)
      Gem::Util::glogWarn(why + " (attempt " + std::to_string(attempts) + "); trying again");
    std::this_thread::sleep_for(connectionPause_);
  }
}

} // namespace GenEvA
} // namespace Gem
