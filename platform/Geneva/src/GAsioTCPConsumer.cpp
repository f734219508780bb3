#include "GAsioTCPConsumer.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/optional.hpp>

#include "GArchiveT.hpp"
#include "GLogHook.hpp"

namespace Gem {
namespace GenEvA {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace wire;

namespace {
// Connections that have not finished the handshake yet; more are refused.
const std::size_t MAXPENDINGHANDSHAKES = 64;

enum class runState { NONE, ACTIVE, ENDED };

struct prototypeArchive {
  std::shared_ptr<const std::string> bytes;
  digest hash{};
  serializationMode mode = TEXTSERIALIZATION;
};

// Printable text of a peer's failure message, shortened.
std::string sanitize(const char* p, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n && s.size() < 200; ++i)
    s += (p[i] >= 32 && p[i] < 127) ? p[i] : '?';
  return s;
}

class session;
} // namespace

struct GAsioTCPConsumer::core {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard{asio::make_work_guard(io)};
  tcp::acceptor acceptor{io};
  std::vector<std::thread> threads;
  std::string key;  // handshake key
  GIndividualBroker* broker = nullptr;

  std::atomic<int> mode{TEXTSERIALIZATION};
  std::atomic<std::size_t> authenticated{0};
  std::atomic<std::size_t> pending{0};
  std::atomic<bool> stopped{false};
  std::atomic<bool> decodeResults{false};

  mutable std::mutex mutex;  // guards everything below
  frameLimits limits;
  std::chrono::milliseconds handshakeTimeout{10000};
  std::size_t window = 2;
  runState state = runState::NONE;
  prototypeArchive prototype;
  std::vector<std::weak_ptr<session> > sessions;
  consumerStatistics stats;

  void accept();
  void notifyAll();
  std::vector<std::shared_ptr<session> > liveSessions();
};

namespace {

struct outFrame {
  std::array<std::uint8_t, HEADERSIZE> header;
  std::shared_ptr<const std::string> payload;
  digest tag{};
  std::function<void()> onWritten;
};

class session : public std::enable_shared_from_this<session> {
 public:
  typedef GAsioTCPConsumer::core core_t;

  session(core_t& c, tcp::socket socket)
      : core_(c), socket_(std::move(socket)), timer_(socket_.get_executor()) {
    boost::system::error_code ec;
    const tcp::endpoint ep = socket_.remote_endpoint(ec);
    peer_ = ec ? std::string("unknown peer") : ep.address().to_string() + ":" + std::to_string(ep.port());
  }

  void start() {
    std::chrono::milliseconds timeout;
    {
      std::lock_guard<std::mutex> lock(core_.mutex);
      timeout = core_.handshakeTimeout;
    }
    auto self = shared_from_this();
    timer_.expires_after(timeout);
    timer_.async_wait([self](const boost::system::error_code& ec) {
      if (!ec && self->state_ != AUTHENTICATED) self->drop("no handshake within the time limit");
    });
    readHeader();
  }

  // Runs on the session's strand.  Keeps up to the work window of
  // individuals with the client, so that it computes the next while the
  // last result travels.
  void dispatch() {
    if (state_ != AUTHENTICATED || closed_ || awaitingReady_ || byeQueued_) return;
    runState state;
    prototypeArchive proto;
    std::size_t window;
    {
      std::lock_guard<std::mutex> lock(core_.mutex);
      state = core_.state;
      proto = core_.prototype;
      window = core_.window;
    }
    if (state == runState::ENDED) {
      outstanding_.clear();  // the broker holds nothing any more
      byeQueued_ = true;
      auto self = shared_from_this();
      send(frameType::BYE, NOMODE, 0, 0, std::make_shared<const std::string>(), [self] { self->closeGracefully(); });
      return;
    }
    if (state != runState::ACTIVE || !proto.bytes) return;
    if (!clientHash_ || *clientHash_ != proto.hash) {
      if (!outstanding_.empty()) return;  // sent under the old archive; wait for the answers
      awaitingReady_ = true;
      {
        std::lock_guard<std::mutex> lock(core_.mutex);
        ++core_.stats.prototypeFrames;
        core_.stats.prototypeBytes += HEADERSIZE + proto.bytes->size() + TAGSIZE;
      }
      send(frameType::PROTOTYPE, static_cast<std::uint8_t>(proto.mode), 0, 0, proto.bytes);
      return;
    }
    const serializationMode mode = proto.mode;
    while (outstanding_.size() < window) {
      workTicket ticket;
      if (!core_.broker->take(mode, ticket)) return;
      outstanding_.push_back(std::make_pair(ticket.generation, ticket.id));
      sentMode_ = mode;
      auto payload = std::make_shared<std::string>();
      payload->reserve(HASHSIZE + ticket.ownPart.size());
      payload->append(reinterpret_cast<const char*>(proto.hash.data()), HASHSIZE);
      payload->append(ticket.ownPart);
      {
        std::lock_guard<std::mutex> lock(core_.mutex);
        ++core_.stats.workFrames;
        core_.stats.workBytes += HEADERSIZE + payload->size() + TAGSIZE;
      }
      send(frameType::WORK, static_cast<std::uint8_t>(mode), ticket.id, ticket.generation, payload);
    }
  }

  void giveBackAll() {
    for (const auto& o : outstanding_) core_.broker->giveBack(o.first, o.second);
    outstanding_.clear();
  }

  void post(std::function<void(session&)> f) {
    auto self = shared_from_this();
    asio::post(socket_.get_executor(), [self, f] { f(*self); });
  }

  bool authenticated() const { return state_ == AUTHENTICATED; }

  void drop(const std::string& reason) {
    if (closed_) return;
    Gem::Util::glogWarn("dropping client " + peer_ + ": " + reason);
    {
      std::lock_guard<std::mutex> lock(core_.mutex);
      ++core_.stats.droppedPeers;
    }
    close();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    if (state_ == AUTHENTICATED)
      --core_.authenticated;
    else
      --core_.pending;
    giveBackAll();
    boost::system::error_code ec;
    timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

 private:
  enum handshakeState { AWAIT_HELLO, AWAIT_RESPONSE, AUTHENTICATED };

  void closeGracefully() {
    if (closed_) return;
    boost::system::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    // The read loop sees the client's close and ends the session.
  }

  void readHeader() {
    if (closed_) return;
    auto self = shared_from_this();
    asio::async_read(socket_, asio::buffer(header_), [self](const boost::system::error_code& ec, std::size_t) {
      self->onHeader(ec);
    });
  }

  void onHeader(const boost::system::error_code& ec) {
    if (closed_) return;
    if (ec) {
      lost(ec);
      return;
    }
    frameLimits limits;
    {
      std::lock_guard<std::mutex> lock(core_.mutex);
      limits = core_.limits;
    }
    if (auto err = decodeHeader(header_.data(), receiver::SERVER, state_ == AUTHENTICATED, limits, h_)) {
      drop(*err);
      return;
    }
    if (state_ == AWAIT_HELLO && h_.type != frameType::HELLO) {
      drop("handshake out of order: " + frameTypeName(h_.type) + " before HELLO");
      return;
    }
    if (state_ == AWAIT_RESPONSE && h_.type != frameType::RESPONSE) {
      drop("handshake out of order: " + frameTypeName(h_.type) + " instead of RESPONSE");
      return;
    }
    try {
      body_.resize(static_cast<std::size_t>(h_.payloadLength) + TAGSIZE);
    } catch (const std::bad_alloc&) {
      drop("no memory for a frame of " + std::to_string(h_.payloadLength) + " bytes");
      return;
    }
    auto self = shared_from_this();
    asio::async_read(socket_, asio::buffer(body_), [self](const boost::system::error_code& e, std::size_t) {
      self->onBody(e);
    });
  }

  void lost(const boost::system::error_code& ec) {
    if (closed_) return;
    if (state_ == AUTHENTICATED && byeQueued_) {
      close();  // the client leaves after the end of the run
      return;
    }
    std::string what = ec == asio::error::eof ? "disconnected" : "connection lost (" + ec.message() + ")";
    if (state_ != AUTHENTICATED) what += " before completing the handshake";
    if (!outstanding_.empty()) what += "; its individuals go to other clients";
    Gem::Util::glogWarn("client " + peer_ + " " + what);
    close();
  }

  void onBody(const boost::system::error_code& ec) {
    if (closed_) return;
    if (ec) {
      lost(ec);
      return;
    }
    const std::size_t n = static_cast<std::size_t>(h_.payloadLength);
    const char* payload = body_.data();
    if (state_ != AUTHENTICATED) {
      handshake(payload);
    } else if (!in_.check(header_.data(), payload, n, reinterpret_cast<const std::uint8_t*>(body_.data() + n))) {
      drop("frame with a bad authentication tag");
      return;
    } else {
      handle(payload, n);
    }
    if (body_.capacity() > (1u << 20)) std::vector<char>().swap(body_);
    readHeader();
  }

  void handshake(const char* payload) {
    if (state_ == AWAIT_HELLO) {
      nonceClient_.assign(payload, NONCESIZE);
      const auto ns = makeNonce();
      nonceServer_.assign(reinterpret_cast<const char*>(ns.data()), ns.size());
      const digest proof = handshakeProof(core_.key, "evofit server", nonceClient_, nonceServer_);
      auto challenge = std::make_shared<std::string>(nonceServer_ + toString(proof));
      sendUntagged(frameType::CHALLENGE, challenge);
      state_ = AWAIT_RESPONSE;
      return;
    }
    const digest expected = handshakeProof(core_.key, "evofit client", nonceClient_, nonceServer_);
    if (!equalConstantTime(expected.data(), reinterpret_cast<const std::uint8_t*>(payload), TAGSIZE)) {
      drop("authentication failed (the client does not know the shared secret)");
      return;
    }
    in_ = frameAuthenticator(handshakeProof(core_.key, "evofit c2s", nonceClient_, nonceServer_));
    out_ = frameAuthenticator(handshakeProof(core_.key, "evofit s2c", nonceClient_, nonceServer_));
    state_ = AUTHENTICATED;
    --core_.pending;
    ++core_.authenticated;
    timer_.cancel();
    {
      std::lock_guard<std::mutex> lock(core_.mutex);
      ++core_.stats.authenticatedPeers;
    }
    Gem::Util::glogInfo("client " + peer_ + " connected");
    // Nothing goes out before the client's READY names the archive it
    // holds: a full archive sent earlier would be sent again after it.
    awaitingReady_ = true;
    send(frameType::WELCOME, NOMODE, 0, 0, std::make_shared<const std::string>());
  }

  void handle(const char* payload, std::size_t n) {
    switch (h_.type) {
      case frameType::READY:
        giveBackAll();  // the client could not use them
        awaitingReady_ = false;
        if (n == HASHSIZE) {
          digest d;
          std::memcpy(d.data(), payload, HASHSIZE);
          clientHash_ = d;
        } else {
          clientHash_.reset();
        }
        break;
      case frameType::RESULT:
      case frameType::FITNESS:
      case frameType::FAILED: {
        const auto held = std::find(outstanding_.begin(), outstanding_.end(), std::make_pair(h_.generation, h_.id));
        if (held == outstanding_.end()) {
          drop(frameTypeName(h_.type) + " frame for an individual this client does not hold");
          return;
        }
        const std::uint64_t generation = h_.generation, id = h_.id;
        outstanding_.erase(held);
        if (h_.type == frameType::FAILED) {
          const std::string reason = sanitize(payload, n);
          Gem::Util::glogWarn("client " + peer_ + " could not evaluate individual " + std::to_string(id) + ": " + reason);
          core_.broker->reportFailure(generation, id, reason);
          break;
        }
        {
          std::lock_guard<std::mutex> lock(core_.mutex);
          ++core_.stats.resultFrames;
          core_.stats.resultBytes += HEADERSIZE + n + TAGSIZE;
        }
        if (h_.type == frameType::FITNESS) {
          core_.broker->deliverFitness(generation, id, decodeDouble(payload));
          break;
        }
        if (h_.mode != sentMode_) {
          core_.broker->giveBack(generation, id);
          drop("result in another archive kind than the individual was sent in");
          return;
        }
        if (!core_.decodeResults) {  // the parameters sent are kept; only the fitness is taken
          core_.broker->deliverFitness(generation, id, decodeDouble(payload));
          break;
        }
        std::string reason;
        if (core_.broker->deliverResult(generation, id, payload + 8, n - 8, static_cast<serializationMode>(h_.mode),
                                        reason) == GIndividualBroker::delivery::MALFORMED) {
          drop(reason);
          return;
        }
        break;
      }
      default:
        drop("unexpected " + frameTypeName(h_.type) + " frame");
        return;
    }
    dispatch();
  }

  void sendUntagged(frameType type, const std::shared_ptr<const std::string>& payload) {
    frameHeader h;
    h.type = type;
    h.payloadLength = payload->size();
    outFrame f;
    f.header = encodeHeader(h);
    f.payload = payload;
    queue(std::move(f));
  }

  void send(frameType type, std::uint8_t mode, std::uint64_t id, std::uint64_t generation,
            const std::shared_ptr<const std::string>& payload, std::function<void()> onWritten = {}) {
    frameHeader h;
    h.type = type;
    h.mode = mode;
    h.id = id;
    h.generation = generation;
    h.payloadLength = payload->size();
    outFrame f;
    f.header = encodeHeader(h);
    f.payload = payload;
    f.tag = out_.tag(f.header.data(), payload->data(), payload->size());
    f.onWritten = std::move(onWritten);
    queue(std::move(f));
  }

  void queue(outFrame f) {
    writes_.push_back(std::move(f));
    if (!writing_) writeNext();
  }

  void writeNext() {
    if (closed_ || writes_.empty()) {
      writing_ = false;
      return;
    }
    writing_ = true;
    const outFrame& f = writes_.front();
    std::vector<asio::const_buffer> buffers{asio::buffer(f.header), asio::buffer(*f.payload), asio::buffer(f.tag)};
    auto self = shared_from_this();
    asio::async_write(socket_, buffers, [self](const boost::system::error_code& ec, std::size_t) {
      if (ec) {
        self->writing_ = false;
        self->lost(ec);
        return;
      }
      std::function<void()> done = std::move(self->writes_.front().onWritten);
      self->writes_.pop_front();
      if (done) done();
      self->writeNext();
    });
  }

  core_t& core_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::string peer_;
  handshakeState state_ = AWAIT_HELLO;
  bool closed_ = false;
  std::string nonceClient_, nonceServer_;
  frameAuthenticator in_, out_;
  std::array<std::uint8_t, HEADERSIZE> header_{};
  frameHeader h_;
  std::vector<char> body_;
  std::deque<outFrame> writes_;
  bool writing_ = false;
  boost::optional<digest> clientHash_;
  bool awaitingReady_ = false;
  bool byeQueued_ = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t> > outstanding_;  // (generation, id) with the client
  serializationMode sentMode_ = TEXTSERIALIZATION;
};

} // namespace

void GAsioTCPConsumer::core::accept() {
  acceptor.async_accept(asio::make_strand(io), [this](const boost::system::error_code& ec, tcp::socket socket) {
    if (stopped) return;
    if (!ec) {
      if (pending >= MAXPENDINGHANDSHAKES) {
        boost::system::error_code ignored;
        socket.close(ignored);
      } else {
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        socket.set_option(asio::socket_base::keep_alive(true), ignored);
        ++pending;
        auto s = std::make_shared<session>(*this, std::move(socket));
        {
          std::lock_guard<std::mutex> lock(mutex);
          sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                        [](const std::weak_ptr<session>& w) { return w.expired(); }),
                         sessions.end());
          sessions.push_back(s);
        }
        s->post([](session& x) { x.start(); });
      }
    }
    accept();
  });
}

std::vector<std::shared_ptr<session> > GAsioTCPConsumer::core::liveSessions() {
  std::vector<std::shared_ptr<session> > live;
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& w : sessions)
    if (auto s = w.lock()) live.push_back(s);
  return live;
}

void GAsioTCPConsumer::core::notifyAll() {
  for (const auto& s : liveSessions()) s->post([](session& x) { x.dispatch(); });
}

GAsioTCPConsumer::GAsioTCPConsumer(const unsigned short& port, const std::size_t& listenerThreads,
                                   const std::string& listenAddress)
    : core_(std::make_shared<core>()) {
  secretInfo secret;
  std::string error;
  if (!loadSharedSecret(secret, error)) throw geneva_error_condition("GAsioTCPConsumer: " + error);
  core_->key = handshakeKey(secret);
  asio::ip::address address = secret.present ? asio::ip::address(asio::ip::address_v4::any())
                                              : asio::ip::address(asio::ip::address_v4::loopback());
  try {
    if (secret.present && !listenAddress.empty()) address = asio::ip::make_address(listenAddress);
    const tcp::endpoint endpoint(address, port);
    core_->acceptor.open(endpoint.protocol());
    core_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    core_->acceptor.bind(endpoint);
    core_->acceptor.listen();
  } catch (const boost::system::system_error& e) {
    throw geneva_error_condition("GAsioTCPConsumer: cannot listen on port " + std::to_string(port) + ": " + e.what());
  }
  if (secret.present)
    Gem::Util::glogInfo("listening on " + address.to_string() + " port " + std::to_string(getPort()) +
                        "; clients must know the shared secret from " + secret.source);
  else
    Gem::Util::glogWarn("no shared secret is set (EVOFIT_SECRET or EVOFIT_SECRET_FILE): listening on 127.0.0.1 port " +
                        std::to_string(getPort()) + " only, for clients on this machine");
  std::size_t n = listenerThreads;
  if (n == 0) n = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  core_->accept();
  for (std::size_t i = 0; i < n; ++i) core_->threads.emplace_back([c = core_.get()] { c->io.run(); });
}

GAsioTCPConsumer::~GAsioTCPConsumer() { shutdown(); }

void GAsioTCPConsumer::shutdown() {
  if (core_->stopped.exchange(true)) return;
  asio::post(core_->io, [c = core_.get()] {
    boost::system::error_code e;
    c->acceptor.close(e);
  });
  for (const auto& s : core_->liveSessions()) s->post([](session& x) { x.close(); });
  core_->guard.reset();
  // Sessions end once their sockets are closed; give them a moment, then stop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (!core_->io.stopped() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  core_->io.stop();
  for (auto& t2 : core_->threads)
    if (t2.joinable()) t2.join();
  core_->threads.clear();
}

void GAsioTCPConsumer::setSerializationMode(const serializationMode& mode) {
  if (!isValidSerializationMode(mode)) throw geneva_error_condition("GAsioTCPConsumer: unknown serialization mode");
  core_->mode = mode;
}

serializationMode GAsioTCPConsumer::getSerializationMode() const {
  return static_cast<serializationMode>(core_->mode.load());
}

void GAsioTCPConsumer::setFrameLimits(const frameLimits& limits) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->limits = limits;
}

void GAsioTCPConsumer::setHandshakeTimeout(const std::chrono::milliseconds& t) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->handshakeTimeout = t;
}

void GAsioTCPConsumer::setDecodeResults(const bool& decode) { core_->decodeResults = decode; }

void GAsioTCPConsumer::setWorkWindow(const std::size_t& n) {
  if (n < 1 || n > 64) throw geneva_error_condition("GAsioTCPConsumer::setWorkWindow(): need 1 to 64");
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->window = n;
}

unsigned short GAsioTCPConsumer::getPort() const {
  boost::system::error_code ec;
  const tcp::endpoint ep = core_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

consumerStatistics GAsioTCPConsumer::getStatistics() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->stats;
}

void GAsioTCPConsumer::attach(GIndividualBroker* broker) {
  if (core_->broker && core_->broker != broker)
    throw geneva_error_condition("GAsioTCPConsumer: already enrolled with another broker");
  core_->broker = broker;
}

void GAsioTCPConsumer::beginRun(const GIndividual& prototype) {
  prototypeArchive p;
  p.mode = getSerializationMode();
  const GIndividual* ptr = &prototype;
  p.bytes = std::make_shared<const std::string>(objectToArchive(ptr, "individual", p.mode));
  p.hash = sha256(p.bytes->data(), p.bytes->size());
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->prototype = p;
    core_->state = runState::ACTIVE;
  }
  std::ostringstream msg;
  msg << "full archive of the run's individuals: " << p.bytes->size() << " bytes, SHA-256 "
      << toHex(p.hash.data(), 8) << "...; later hand-overs carry the individual's own part only";
  Gem::Util::glogInfo(msg.str());
  if (p.bytes->size() > frameLimits().prototype) {
    std::ostringstream warn;
    warn << "the full archive (" << p.bytes->size() << " bytes) is larger than clients accept ("
         << frameLimits().prototype << " bytes): they will give up; a more compact archive kind (binary) may fit";
    Gem::Util::glogWarn(warn.str());
  }
  core_->notifyAll();
}

void GAsioTCPConsumer::workAvailable() { core_->notifyAll(); }

void GAsioTCPConsumer::endRun() {
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->state = runState::ENDED;
    core_->prototype = prototypeArchive();
  }
  core_->notifyAll();
  // Give the clients their BYE, and the time to close, before the process may
  // end: a server that exits with their last frames unread resets the
  // connection, and a client may then lose the BYE and retry.  They close
  // at once unless the machine is very busy.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (core_->authenticated > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::size_t GAsioTCPConsumer::connectedClients() const { return core_->authenticated; }

} // namespace GenEvA
} // namespace Gem
