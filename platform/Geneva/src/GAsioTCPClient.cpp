/*
 * Connects to a server over TCP, evaluates or breeds the individuals it is sent and returns the
 * results. run() builds one connection object per attempt: connect() opens the socket, serve()
 * performs the handshake, announces the held archive with READY and then loops over incoming
 * frames until BYE or an error. The prototype, the parents and the evaluation count live in the
 * client and not in the connection, so a reconnect can reuse an archive already decoded. The work
 * runs on the calling thread, and finish() drives each asynchronous socket call to its end before
 * the next one starts.
 */
#include "GAsioTCPClient.hpp"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "GArchiveT.hpp"
#include "GLogHook.hpp"
#include "GRandom.hpp"

namespace Gem {
namespace GenEvA {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace wire;

namespace {
// How a connection ended, as run() acts on it: FINISHED follows a BYE, RETRY opens a new
// connection after a pause, and FATAL gives up at once, for example because the secrets differ or
// a frame is malformed.
enum class outcome { FINISHED, RETRY, FATAL };

// Covers the attempts on every resolved address together, not each one; budget() may shorten it
// further.
const std::chrono::milliseconds CONNECTTIMEOUT(5000);
const std::chrono::milliseconds HANDSHAKETIMEOUT(10000);
const std::chrono::milliseconds TRANSFERTIMEOUT(300000);  // no progress at all for this long
} // namespace

// One TCP connection to the server, with blocking calls that time out:
// the handshake, then the work until the server ends the run.
class GAsioTCPClient::connection {
 public:
  // client is kept by reference and has to outlive the connection. The members initialise in the
  // order of their declaration, which puts io_ before the socket_ built on it.
  connection(GAsioTCPClient& client, const std::string& key, bool hasSecret,
             std::chrono::steady_clock::time_point deadline)
      : c_(client), hasSecret_(hasSecret), deadline_(deadline), handshake_(key, client.credentials_.labels),
        socket_(io_), frames_(receiver::CLIENT) {}

  // Set when the server's address is refused for good (no retry helps).
  bool refused() const { return refused_; }

  // Resolves the name, filters the addresses and connects to the first one that answers. On false,
  // why holds the text for the log, and refused() tells whether run() may try again.
  bool connect(std::string& why) {
    boost::system::error_code ec;
    tcp::resolver resolver(io_);
    const auto resolved = resolver.resolve(c_.server_, c_.port_, ec);
    if (ec) {
      why = "cannot resolve " + c_.server_ + ":" + c_.port_ + ": " + ec.message();
      return false;
    }
    // Without a secret nothing authenticates the server, and its archives
    // would be decoded as they come: only a server on this machine (which
    // without a secret listens on the loopback only) is trusted.
    std::vector<tcp::endpoint> endpoints;
    // The addresses left out, kept only so that the message below can name them.
    std::string others;
    for (const auto& entry : resolved) {
      if (hasSecret_ || entry.endpoint().address().is_loopback())
        endpoints.push_back(entry.endpoint());
      else
        others += (others.empty() ? "" : ", ") + entry.endpoint().address().to_string();
    }
    if (endpoints.empty()) {
      why = "no shared secret is set (" + c_.credentials_.secretOrigin + "): without one a client connects only " +
            "to a server on this machine (the loopback), and " + c_.server_ + " is " + others;
      // run() turns this into FATAL.
      refused_ = true;
      return false;
    }
    bool done = false;
    // Tries the endpoints one after another until one accepts. The handler writes to locals of
    // this function, so finish() must have run it before connect() returns.
    asio::async_connect(socket_, endpoints, [&](const boost::system::error_code& e, const tcp::endpoint&) {
      done = true;
      ec = e;
    });
    finish(done, ec, budget(CONNECTTIMEOUT));
    if (ec) {
      why = "cannot connect to " + c_.server_ + ":" + c_.port_ + ": " + ec.message();
      return false;
    }
    // Both options are only tuning: a failure lands in ec, which is not looked at again, and the
    // connection is used all the same.
    socket_.set_option(tcp::no_delay(true), ec);
    socket_.set_option(asio::socket_base::keep_alive(true), ec);
    return true;
  }

  // authenticated becomes true as soon as the handshake is through, even if the connection fails
  // later; run() then starts its count of attempts and its waiting time afresh.
  outcome serve(bool& authenticated, std::string& why) {
    authenticated = false;
    outcome o;
    if (!shakeHands(why, o)) return o;
    authenticated = true;
    Gem::Util::glogInfo("connected to the server " + c_.server_ + ":" + c_.port_);
    if (!sendReady(why)) return outcome::RETRY;
    return work(why);
  }

 private:
  // --- handshake ---

  bool shakeHands(std::string& why, outcome& o) {
    // HELLO and RESPONSE go out without a tag because in_ and out_ are handed to the handshake
    // only when the response is built.
    if (!sendUntagged(frameType::HELLO, handshake_.hello(), why)) {
      o = outcome::RETRY;
      return false;
    }
    if (!readFrame(false, budget(HANDSHAKETIMEOUT), why, o)) return false;
    // The server proves first that it knows the secret. Failing here is FATAL, since another
    // attempt would use the same key.
    if (!handshake_.acceptChallenge(frames_.payload())) {
      why = "authentication failed: server and client do not share the same secret (" +
            c_.credentials_.secretOrigin + ")" + (hasSecret_ ? "" : "; this client has none");
      o = outcome::FATAL;
      return false;
    }
    if (!sendUntagged(frameType::RESPONSE, handshake_.response(in_, out_), why)) {
      o = outcome::RETRY;
      return false;
    }
    // WELCOME is the first frame checked with in_, so a good tag on it also shows that both sides
    // arrived at matching keys.
    if (!readFrame(true, budget(HANDSHAKETIMEOUT), why, o)) return false;
    if (frames_.header().type != frameType::WELCOME) {
      why = "the server sent " + frameTypeName(frames_.header().type) + " instead of WELCOME";
      o = outcome::FATAL;
      return false;
    }
    return true;
  }

  // --- dispatch: work until the server ends the run ---

  outcome work(std::string& why) {
    // Limits the client to one READY per missing archive: several GENERATION frames may arrive
    // before the PROTOTYPE does, and each further READY would make the server take its work back
    // again.
    bool askedForPrototype = false;
    bool haveGeneration = false;  // the current generation's parents are held
    std::uint64_t generation = 0;
    outcome o;
    for (;;) {
      // A long silence here is normal while the server has no work, so it counts as a stall and
      // not as a lost connection.
      if (!readFrame(true, c_.stallTimeout_, why, o)) return o;
      const frameHeader& h = frames_.header();
      const std::size_t n = frames_.payloadSize();
      switch (h.type) {
        case frameType::BYE:
          return outcome::FINISHED;
        case frameType::PROTOTYPE: {
          askedForPrototype = false;
          // The parents held were cloned from the old prototype and takePrototype() clears them,
          // so work has to wait for the next GENERATION.
          haveGeneration = false;
          if (!takePrototype(frames_.payload(), n, static_cast<serializationMode>(h.mode), why)) return outcome::FATAL;
          frames_.releaseBodyAbove(0);  // the archive may be hundreds of MB
          if (!sendReady(why)) return outcome::RETRY;
          break;
        }
        case frameType::GENERATION: {
          decodedGeneration g;
          if (!decodeGeneration(frames_.payload(), n, g, why)) return outcome::FATAL;
          // The hash names the archive the parents belong to. Loading them into clones of another
          // prototype would mix two kinds of individuals.
          if (!c_.hasPrototype_ || g.hash != c_.prototypeHash_) {
            // Ask for the full archive once; the server takes back what it sent.
            haveGeneration = false;
            if (!askedForPrototype && !sendReady(why)) return outcome::RETRY;
            askedForPrototype = true;
            break;
          }
          if (!takeParents(g, why)) return outcome::FATAL;
          haveGeneration = true;
          generation = h.generation;
          break;
        }
        case frameType::WORK: {
          if (!haveGeneration) break;  // sent before the server saw the READY; it takes them back
          // The parent indices in a batch refer to the parents of the announced generation; with
          // another one they would silently pick the wrong parents.
          if (h.generation != generation) {
            why = "the server sent work of a generation it did not announce";
            return outcome::FATAL;
          }
          if (!evaluate(h, frames_.payload(), n, why, o)) return o;
          break;
        }
        default:
          why = "unexpected " + frameTypeName(h.type) + " frame from the server";
          return outcome::FATAL;
      }
    }
  }

  // The parents of a generation: the changed ones replace those held.
  bool takeParents(const decodedGeneration& g, std::string& why) {
    // Slots are matched by position, just as the server does in sendGeneration(). New slots start
    // out empty, so the server must send those in full. With changed = {1, 0, 1}, slots 0 and 2
    // are replaced and slot 1 stays.
    c_.parents_.resize(g.changed.size());
    for (std::size_t i = 0; i < g.changed.size(); ++i) {
      if (!g.changed[i]) {
        if (!c_.parents_[i]) {
          why = "the server sent a generation without a parent this client does not hold";
          return false;
        }
        continue;
      }
      // Loads into a fresh clone and stores it only on success, so a parent that does not fit
      // never replaces the one held.
      boost::shared_ptr<GIndividual> parent = c_.prototype_->clone<GIndividual>();
      std::string reason;
      if (!parent->loadPlainOwnPart(g.plain[i].first, g.plain[i].second, reason)) {
        why = "the server sent a parent that does not fit its individuals: " + reason;
        return false;
      }
      c_.parents_[i] = parent;
    }
    return true;
  }

  // Tells the server which archive this client holds: the raw hash, or an empty payload for none.
  // The server answers with the full archive only if the hash is not that of its current run.
  bool sendReady(std::string& why) {
    const std::string hash =
        c_.hasPrototype_ ? std::string(reinterpret_cast<const char*>(c_.prototypeHash_.data()), HASHSIZE) : std::string();
    return send(frameType::READY, NOMODE, frameHeader(), hash, why);
  }

  // Replaces the prototype and what was derived from it. Nothing held changes until the archive
  // has been decoded to a non-null object.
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
    // Takes ownership of the raw pointer the archive allocated.
    c_.prototype_.reset(loaded);
    c_.parents_.clear();
    c_.work_ = c_.prototype_->clone<GIndividual>();
    // Hashes the bytes as received, not the decoded object, because the server compares against
    // the hash of the bytes it sent.
    c_.prototypeHash_ = sha256(data, n);
    c_.hasPrototype_ = true;
    return true;
  }

  // Works through one batch and answers with one RESULT frame; false if
  // the batch is malformed (FATAL) or the connection failed (RETRY).
  bool evaluate(const frameHeader& h, const char* payload, std::size_t n, std::string& why, outcome& o) {
    std::vector<batchItem> items;
    if (!decodeBatch(payload, n, items, why)) {
      o = outcome::FATAL;
      return false;
    }
    const auto start = std::chrono::steady_clock::now();
    // One result per item, in the same order and with the same id; the server drops a client that
    // answers for an id it does not hold.
    std::vector<resultItem> results(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      results[i].id = items[i].id;
      std::string failure;
      // An individual that throws costs only its own item. The rest of the batch is still worked
      // through and the connection stays up.
      try {
        failure = process(items[i], results[i]);
      } catch (const std::exception& e) {
        failure = e.what();
      }
      if (!failure.empty()) {
        c_.work_ = c_.prototype_->clone<GIndividual>();  // a fresh copy after a failure
        results[i].kind = resultKind::FAILED;
        results[i].bytes = failure.substr(0, 1000);
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Set ahead of the send because a failed send is the only way left to return false.
    o = outcome::RETRY;
    // Passing h on returns its id and generation to the server, which looks up each result by
    // generation and id.
    return send(frameType::RESULT, NOMODE, h, encodeResults(seconds, results), why);
  }

  // One item; returns the reason if it cannot be done.
  std::string process(const batchItem& item, resultItem& result) {
    GIndividual& ind = *c_.work_;
    if (item.kind == itemKind::EVALUATE) {
      std::string reason;
      // Only the individual's own plain part travels; the rest of the object is what work_ already
      // has from the prototype.
      if (!ind.loadPlainOwnPart(item.plain, item.plainSize, reason)) return "individual does not fit: " + reason;
      result.kind = resultKind::FITNESS;
      result.fitness = ind.fitness();
      ++c_.nEvaluated_;
      return std::string();
    }
    // Parent indices come from the wire, so both the range and an empty slot are checked before
    // the pointer is used.
    if (item.parent >= c_.parents_.size() || !c_.parents_[item.parent]) return "child of an unknown parent";
    // The child's own random stream, where the server's choice of its parent left it.
    ind.load(c_.parents_[item.parent].get());
    Gem::Util::GRandom stream(item.streamKey);
    // Moves the stream past the numbers already drawn. With draws = 3, the child's first number
    // here is the fourth of its stream.
    stream.skip(item.draws);
    bool improved;
    {
      Gem::Util::GRandomStreamScope scope(stream);
      improved = ind.process();
    }
    ++c_.nEvaluated_;
    bool dirty = false;
    const double fitness = ind.getCurrentFitness(dirty);
    // Up to one processing cycle the outcome is reproducible from parent and stream, so the
    // parameters need not travel. With more cycles, the parameters go back if the child improved
    // or returnRegardless_ is set; otherwise UNCHANGED says that the start is kept.
    if (ind.getProcessingCycles() <= 1) {
      // The server breeds the same child: its fitness is all it needs.
      result.kind = resultKind::FITNESS;
      result.fitness = fitness;
    } else if (improved || c_.returnRegardless_) {
      result.kind = resultKind::PARAMETERS;
      result.fitness = fitness;
      result.bytes = ind.plainOwnPart();
    } else {
      result.kind = resultKind::UNCHANGED;
    }
    return std::string();
  }

  // --- framing ---

  // Runs the io context until the pending operation is done or timeout
  // passes without completion; then cancels it (ec: timed_out).
  // A wait of at most cap, and not beyond the deadline of the connection
  // attempts (at least a millisecond).
  std::chrono::milliseconds budget(std::chrono::milliseconds cap) const {
    // With 3000 ms left and a cap of 5000 the wait is 3000 ms; once the deadline has passed it is
    // 1 ms, never zero or negative.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    return std::max(std::chrono::milliseconds(1), std::min(cap, left));
  }

  // Expects exactly one operation in flight, whose handler sets done and ec.
  void finish(bool& done, boost::system::error_code& ec, std::chrono::milliseconds timeout) {
    // A context that ran out of work stays stopped, and run_for() would return at once without
    // this.
    io_.restart();
    io_.run_for(timeout);
    if (!done) {
      boost::system::error_code ignored;
      socket_.cancel(ignored);
      io_.restart();
      // Cancelling only queues the handler. It has to run before this returns, since it refers to
      // the caller's local variables.
      io_.run();
      // An operation that completed just before the cancel keeps its own result and is not
      // reported as timed out.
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
      // Reads whatever is there, so idle starts afresh with each piece: a large body on a slow
      // line passes as long as bytes keep coming.
      socket_.async_read_some(asio::buffer(p + got, n - got), [&](const boost::system::error_code& e, std::size_t m) {
        done = true;
        ec = e;
        k = m;
      });
      finish(done, ec, idle);
      // Added before the error is looked at, so that a wait which did bring bytes is not taken for
      // a stall.
      got += k;
      if (!ec) continue;
      if (ec == asio::error::timed_out && stallable && got == 0) {
        ++stalls;
        // Zero means no limit. With maxStalls_ = 3 and idle = 10000 ms, three silent periods pass
        // and the fourth gives up, after 40 s.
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

  // One frame into frames_, its tag checked once authenticated.
  bool readFrame(bool authenticated, std::chrono::milliseconds idle, std::string& why, outcome& o) {
    // authenticated also serves as stallable: silence before the keys exist ends the attempt with
    // RETRY, while silence afterwards is counted as a stall.
    if (!readExact(reinterpret_cast<char*>(frames_.headerBuffer()), HEADERSIZE, idle, authenticated, why, o))
      return false;
    std::string reason;
    const frameFault fault = frames_.headerReceived(authenticated, c_.limits_, reason);
    if (fault != frameFault::NONE) {
      why = fault == frameFault::MALFORMED ? "malformed frame from the server: " + reason : reason;
      o = outcome::FATAL;
      return false;
    }
    // Once the header has arrived the body must follow, so silence here is an error and not a
    // stall.
    if (!readExact(frames_.body(), frames_.bodySize(), TRANSFERTIMEOUT, false, why, o)) return false;
    if (frames_.bodyReceived(authenticated ? &in_ : nullptr) != frameFault::NONE) {
      why = "frame from the server with a bad authentication tag";
      o = outcome::FATAL;
      return false;
    }
    return true;
  }

  // Sends header, payload and tag in one gathered write without copying the payload. Both
  // arguments must live until finish() has returned, which also covers the temporary frames passed
  // by the callers.
  bool writeFrame(const sealedFrame& f, const std::string& payload, std::string& why) {
    std::vector<asio::const_buffer> buffers{asio::buffer(f.header), asio::buffer(payload), asio::buffer(f.tag)};
    bool done = false;
    boost::system::error_code ec;
    asio::async_write(socket_, buffers, [&](const boost::system::error_code& e, std::size_t) {
      done = true;
      ec = e;
    });
    // This limit covers the whole frame, not the gap between two pieces.
    finish(done, ec, TRANSFERTIMEOUT);
    if (ec) why = "cannot send to the server: " + ec.message();
    return !ec;
  }

  bool sendUntagged(frameType type, const std::string& payload, std::string& why) {
    frameHeader h;
    h.type = type;
    return writeFrame(sealFrame(h, payload.data(), payload.size(), nullptr), payload, why);
  }

  // Tagged with out_, so it may be called only after the handshake response has been built. about
  // supplies the id and generation to echo.
  bool send(frameType type, std::uint8_t mode, const frameHeader& about, const std::string& payload, std::string& why) {
    frameHeader h;
    h.type = type;
    h.mode = mode;
    h.id = about.id;
    h.generation = about.generation;
    return writeFrame(sealFrame(h, payload.data(), payload.size(), &out_), payload, why);
  }

  GAsioTCPClient& c_;
  bool hasSecret_;
  std::chrono::steady_clock::time_point deadline_;
  bool refused_ = false;
  clientHandshake handshake_;
  asio::io_context io_;
  tcp::socket socket_;
  frameAuthenticator in_, out_;
  frameReceiver frames_;
};

// With these defaults the number of attempts ends a series of immediate failures first: 99 pauses
// of 500 make 49500, below the 60000 allowed. Attempts that run into their time-outs reach the
// waiting limit first.
GAsioTCPClient::GAsioTCPClient(const std::string& server, const std::string& port,
                               const wire::netCredentials& credentials)
    : server_(server), port_(port), credentials_(credentials), maxStalls_(0), stallTimeout_(10000),
      maxConnectionAttempts_(100), connectionPause_(500), maxConnectionWait_(60000), returnRegardless_(true),
      failed_(false), nEvaluated_(0),
      hasPrototype_(false), prototypeHash_{} {}

GAsioTCPClient::~GAsioTCPClient() {}

// Blocks until the server ends the run (true) or the client gives up (false, with failed_ set). It
// may be called again; the prototype is kept, while nEvaluated_ goes on counting.
bool GAsioTCPClient::run() {
  failed_ = false;
  secretInfo secret;
  std::string error;
  if (!credentials_.loadSecret || !credentials_.loadSecret(secret, error)) {
    Gem::Util::glogWarn("client: " + (error.empty() ? std::string("no way to load the secret") : error));
    failed_ = true;
    return false;
  }
  const std::string key = handshakeKey(secret, credentials_.labels);
  if (!secret.present)
    Gem::Util::glogInfo("no shared secret is set (" + credentials_.secretOrigin +
                        "): this client connects only to a server on this machine");
  std::uint32_t attempts = 0;
  // The attempts since the last handshake end at this deadline, however
  // long each takes (a server that accepts and never answers costs a full
  // handshake time-out per attempt).
  auto waitStart = std::chrono::steady_clock::now();
  for (;;) {
    std::string why;
    bool authenticated = false;
    bool refused = false;
    outcome o = outcome::RETRY;
    {
      // Scoped so that the socket is closed before the pause; refused() has to be read before the
      // object is gone.
      connection c(*this, key, secret.present,
                   maxConnectionWait_.count() > 0 ? waitStart + maxConnectionWait_
                                                  : std::chrono::steady_clock::time_point::max());
      if (c.connect(why)) o = c.serve(authenticated, why);
      refused = c.refused();
    }
    if (refused) o = outcome::FATAL;
    // A session that got through the handshake ends the series of failures. If it breaks off, the
    // increment below makes it attempt 1 of a new series.
    if (authenticated) {
      attempts = 0;
      waitStart = std::chrono::steady_clock::now();
    }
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
    const auto waited = std::chrono::steady_clock::now() - waitStart;
    // Counts the coming pause as well: with a limit of 60000 ms, 59600 ms gone and a pause of 500,
    // the next attempt would start too late, so it stops now. A limit of zero switches this off.
    const bool outOfTime = maxConnectionWait_.count() > 0 && waited + connectionPause_ >= maxConnectionWait_;
    if ((maxConnectionAttempts_ != 0 && attempts >= maxConnectionAttempts_) || outOfTime) {
      Gem::Util::glogWarn("client gives up after " + std::to_string(attempts) + " failed connection attempts to " +
                          server_ + ":" + port_ + " in " +
                          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(waited).count()) +
                          " s; last error: " + why);
      failed_ = true;
      return false;
    }
    // Logs attempts 1, 10, 20 and so on, to keep a long wait from filling the log.
    if (attempts == 1 || attempts % 10 == 0)
      Gem::Util::glogWarn(why + " (attempt " + std::to_string(attempts) + "); trying again");
    std::this_thread::sleep_for(connectionPause_);
  }
}

} // namespace GenEvA
} // namespace Gem
