#include "GAsioTCPConsumer.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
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
// Connections that have not finished the handshake yet, in all and from
// one address: a new one beyond either drops the oldest of them, so that
// connections held open without a handshake never lock real clients out.
const std::size_t MAXPENDINGHANDSHAKES = 64;
// Half of the total, so that one address alone cannot take every place.
const std::size_t MAXPENDINGPERADDRESS = 32;
// Messages about connections without a completed handshake: at most a few
// per interval, with the count of those left out.
const std::chrono::seconds UNAUTHENTICATEDWARNINTERVAL(10);
const std::size_t UNAUTHENTICATEDWARNINGS = 10;

// NONE until the first beginRun(), during which authenticated clients just wait. After ENDED, a
// client that sends READY gets a BYE; another beginRun() makes the state ACTIVE again.
enum class runState { NONE, ACTIVE, ENDED };

// Null bytes mean that there is no archive. Copies share the bytes, so dispatch() can take one
// under the mutex, and a frame still being sent keeps them alive after endRun() has cleared the
// original.
struct prototypeArchive {
  std::shared_ptr<const std::string> bytes;
  digest hash{};
  serializationMode mode = TEXTSERIALIZATION;
};

// Printable text of a peer's failure message, shortened.
std::string sanitize(const char* p, std::size_t n) {
  std::string s;
  // The text comes from the network and goes into the log: line breaks, control characters and
  // bytes outside ASCII become question marks, so "a", newline, "b" reads "a?b".
  for (std::size_t i = 0; i < n && s.size() < 200; ++i)
    s += (p[i] >= 32 && p[i] < 127) ? p[i] : '?';
  return s;
}

class session;
} // namespace

struct GAsioTCPConsumer::core {
  asio::io_context io;
  // Keeps io.run() from returning while no operation is pending; shutdown() releases it.
  asio::executor_work_guard<asio::io_context::executor_type> guard{asio::make_work_guard(io)};
  tcp::acceptor acceptor{io};
  std::vector<std::thread> threads;
  std::string key;  // handshake key
  handshakeLabels labels;
  // Not owned. attach() has to set it before beginRun() makes the state ACTIVE, from when on
  // dispatch() takes batches from it.
  GIndividualBroker* broker = nullptr;

  std::atomic<int> mode{TEXTSERIALIZATION};
  std::atomic<std::size_t> authenticated{0};
  std::atomic<std::size_t> pending{0};
  std::atomic<bool> stopped{false};
  std::atomic<std::size_t> firstToNotify{0};  // the session that dispatches first next time

  mutable std::mutex mutex;  // guards everything below
  std::condition_variable changed;  // a client left, or a network thread ended
  std::size_t runningThreads = 0;
  frameLimits limits;
  std::chrono::milliseconds handshakeTimeout{10000};
  std::chrono::milliseconds firstFrameTimeout{2000};
  // Connections without a completed handshake, oldest first.
  struct pendingPeer {
    // Weak, so that this list does not keep a closed session alive.
    std::weak_ptr<session> peer;
    // Without the port, since the limit applies to the connections of one address together.
    std::string address;
  };
  std::vector<pendingPeer> pendingPeers;
  std::chrono::steady_clock::time_point unauthenticatedWindow;
  std::size_t unauthenticatedLogged = 0;  // in the current window
  std::uint64_t unauthenticatedUnlogged = 0;
  // Two batches per client: one being worked on and one already waiting there.
  std::size_t window = 2;
  runState state = runState::NONE;
  prototypeArchive prototype;
  // Weak as well: a session lives through the shared pointers its pending handlers hold and
  // disappears with the last of them. accept() clears out the expired entries.
  std::vector<std::weak_ptr<session> > sessions;
  consumerStatistics stats;

  void accept();
  void notPending(const session* s);
  void warnBeforeHandshake(const std::string& text);
  void notifyAll();
  std::vector<std::shared_ptr<session> > liveSessions();
  void clientLeft();
  void serve();
};

namespace {

// A frame waiting to be written. The write refers to its memory, so it stays in the queue until
// the write has completed.
struct outFrame {
  sealedFrame sealed;
  std::shared_ptr<const std::string> payload;
  std::function<void()> onWritten;
};

// One client connection, on its own strand.  Three roles: the handshake
// (serverHandshake), the framing (frameReceiver in, a queue of sealed frames
// out), and the dispatch of the broker's individuals within the client's
// work window.
class session : public std::enable_shared_from_this<session> {
 public:
  typedef GAsioTCPConsumer::core core_t;

  // The timer takes the socket's executor, which is the session's strand, so a time-out never runs
  // alongside another handler of the session.
  session(core_t& c, tcp::socket socket)
      : core_(c), socket_(std::move(socket)), timer_(socket_.get_executor()), handshake_(c.key, c.labels),
        frames_(receiver::SERVER) {
    // The name is taken now because a closed socket can no longer tell its remote address.
    boost::system::error_code ec;
    const tcp::endpoint ep = socket_.remote_endpoint(ec);
    peer_ = ec ? std::string("unknown peer") : ep.address().to_string() + ":" + std::to_string(ep.port());
  }

  // Separate from the constructor because shared_from_this() needs an owning shared pointer. The
  // first frame has a shorter limit of its own; HELLO then starts the limit for the whole
  // handshake.
  void start() {
    std::chrono::milliseconds timeout;
    {
      std::lock_guard<std::mutex> lock(core_.mutex);
      timeout = core_.firstFrameTimeout;
    }
    armHandshakeTimer(timeout, "no handshake within " + std::to_string(timeout.count()) + " ms: no first frame");
    readHeader();
  }

  // A connection without a completed handshake, dropped to make room for a
  // newer one (the consumer says so, rate-limited).
  void evict() {
    // This was posted from another strand, so the session may have closed or finished its
    // handshake in the meantime; it is then left alone.
    if (closed_ || handshake_.authenticated()) return;
    {
      std::lock_guard<std::mutex> lock(core_.mutex);
      ++core_.stats.droppedPeers;
    }
    close();
  }

  const std::string& peer() const { return peer_; }

  // The broker has dropped this client; if it has left already, the broker
  // must not hold anything against a later client at this address.
  void dropByBroker(const std::string& reason) {
    if (closed_)
      core_.broker->forgetClient(this);
    else
      drop(reason);
  }

  // The way for other threads to reach a session: f runs on its strand, and self keeps the session
  // alive until then.
  void post(std::function<void(session&)> f) {
    auto self = shared_from_this();
    asio::post(socket_.get_executor(), [self, f] { f(*self); });
  }

  // --- dispatch ---

  // Keeps up to the work window of batches with the client, so that it
  // works on the next while the results of the last travel; a batch's
  // generation goes first if the client does not have it yet.
  void dispatch() {
    if (!handshake_.authenticated() || closed_ || awaitingReady_ || byeQueued_) return;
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
      sayBye();
      return;
    }
    if (state != runState::ACTIVE || !proto.bytes) return;
    if (!clientHash_ || *clientHash_ != proto.hash) {
      if (!outstanding_.empty()) return;  // sent under the old archive; wait for the answers
      sendPrototype(proto);
      return;
    }
    sendWorkWindow(window, proto);
  }

  // Ends a connection because of what the peer did or failed to do: logs it, counts it and closes.
  void drop(const std::string& reason) {
    if (closed_) return;
    if (handshake_.authenticated())
      Gem::Util::glogWarn("dropping client " + peer_ + ": " + reason);
    else
      core_.warnBeforeHandshake("dropping client " + peer_ + ": " + reason);
    {
      // The block releases the mutex before close(), which locks it again through clientLeft() or
      // notPending().
      std::lock_guard<std::mutex> lock(core_.mutex);
      ++core_.stats.droppedPeers;
    }
    close();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    if (handshake_.authenticated()) {
      core_.clientLeft();
      if (core_.broker) core_.broker->forgetClient(this);
    } else {
      --core_.pending;
      core_.notPending(this);
    }
    giveBackAll();
    boost::system::error_code ec;
    timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

 private:
  void sayBye() {
    outstanding_.clear();  // the broker holds nothing any more
    // Stops further dispatching and lets lost() treat the client's departure as the normal end.
    byeQueued_ = true;
    auto self = shared_from_this();
    send(frameType::BYE, NOMODE, 0, 0, std::make_shared<const std::string>(), [self] { self->closeGracefully(); });
  }

  void sendPrototype(const prototypeArchive& proto) {
    // Holds back generations and work until the client confirms the archive with a READY that
    // carries its hash.
    awaitingReady_ = true;
    {
      std::lock_guard<std::mutex> lock(core_.mutex);
      ++core_.stats.prototypeFrames;
      core_.stats.prototypeBytes += HEADERSIZE + proto.bytes->size() + TAGSIZE;
    }
    send(frameType::PROTOTYPE, static_cast<std::uint8_t>(proto.mode), 0, 0, proto.bytes);
  }

  // The parents of a generation, those the client does not hold yet in full.
  void sendGeneration(const generationInfo& info, const prototypeArchive& proto) {
    // A null entry tells the client to keep its parent in that slot. After parents A and B, a
    // generation of A and C sends null and C.
    std::vector<const std::string*> parents;
    // parentsSent_ mirrors the slots of the client, which resizes its list the same way. Slots
    // added here are empty and therefore sent in full.
    parentsSent_.resize(info.parents.size());
    for (std::size_t i = 0; i < info.parents.size(); ++i) {
      // Compares the contents, so an equal parent held in another string is not sent again.
      const bool held = parentsSent_[i] && *parentsSent_[i] == *info.parents[i];
      parents.push_back(held ? nullptr : info.parents[i].get());
      parentsSent_[i] = info.parents[i];
    }
    auto payload = std::make_shared<const std::string>(encodeGeneration(proto.hash, parents));
    generationSent_ = info.generation;
    {
      std::lock_guard<std::mutex> lock(core_.mutex);
      ++core_.stats.generationFrames;
      core_.stats.generationBytes += HEADERSIZE + payload->size() + TAGSIZE;
    }
    send(frameType::GENERATION, NOMODE, 0, info.generation, payload);
  }

  void sendBatch(const workBatch& batch) {
    std::vector<batchItem> items(batch.items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const workItem& w = batch.items[i];
      batchItem& b = items[i];
      // The wire carries 32 bits. takeResults() compares the returned id with the full one noted
      // below, so the broker's ids have to fit.
      b.id = static_cast<std::uint32_t>(w.id);
      b.kind = w.kind == workKind::EVALUATE ? itemKind::EVALUATE : itemKind::BREED;
      if (w.plain) {
        // Points into strings that the batch keeps alive; encodeBatch() below puts them into a
        // payload of its own.
        b.plain = w.plain->data();
        b.plainSize = w.plain->size();
      }
      b.parent = w.parent;
      b.streamKey = w.streamKey;
      b.draws = w.draws;
      // Noted before anything is sent, so that a session closing early still gives the individual
      // back.
      outstanding_.push_back(std::make_pair(batch.info->generation, w.id));
    }
    ++batchesOut_;
    auto payload = std::make_shared<const std::string>(encodeBatch(items));
    {
      std::lock_guard<std::mutex> lock(core_.mutex);
      ++core_.stats.workFrames;
      core_.stats.workItems += items.size();
      core_.stats.workBytes += HEADERSIZE + payload->size() + TAGSIZE;
    }
    send(frameType::WORK, NOMODE, 0, batch.info->generation, payload);
  }

  // The batches up to the work window, with their generation where the
  // client lacks it, written together: one write (and one wake-up of the
  // client) per dispatch instead of one per frame.
  void sendWorkWindow(std::size_t window, const prototypeArchive& proto) {
    corked_ = true;
    while (batchesOut_ < window) {
      workBatch batch;
      if (!core_.broker->take(batch, this)) break;
      if (batch.info->generation != generationSent_) sendGeneration(*batch.info, proto);
      sendBatch(batch);
    }
    corked_ = false;
    if (!writing_) writeNext();
  }

  // Safe to repeat, as the list is empty after the first call; resetting batchesOut_ opens the
  // whole window again.
  void giveBackAll() {
    for (const auto& o : outstanding_) core_.broker->giveBack(o.first, o.second);
    outstanding_.clear();
    batchesOut_ = 0;
  }

  // An authenticated frame of the client; false if the client was dropped.
  bool handle(const frameHeader& h, const char* payload, std::size_t n) {
    switch (h.type) {
      case frameType::READY:
        takeReady(payload, n);
        return true;
      case frameType::RESULT:
        return takeResults(h, payload, n);
      default:
        drop("unexpected " + frameTypeName(h.type) + " frame");
        return false;
    }
  }

  void takeReady(const char* payload, std::size_t n) {
    giveBackAll();  // the client could not use them
    awaitingReady_ = false;
    // Zero stands for no generation sent. The test in dispatch() relies on the broker not using 0
    // as a number.
    generationSent_ = 0;  // the client starts afresh
    parentsSent_.clear();
    // A payload of another length means that the client holds no archive; dispatch() then sends it
    // the full one.
    if (n == HASHSIZE) {
      digest d;
      std::memcpy(d.data(), payload, HASHSIZE);
      clientHash_ = d;
    } else {
      clientHash_.reset();
    }
  }

  // The answers to one batch: each item must be one the client holds.
  bool takeResults(const frameHeader& h, const char* payload, std::size_t n) {
    double seconds = 0.;
    std::vector<resultItem> results;
    std::string why;
    if (!decodeResults(payload, n, outstanding_.size(), seconds, results, why)) {
      drop(why);
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(core_.mutex);
      ++core_.stats.resultFrames;
      core_.stats.resultItems += results.size();
      core_.stats.resultBytes += HEADERSIZE + n + TAGSIZE;
    }
    if (batchesOut_ > 0) --batchesOut_;
    core_.broker->reportEvaluationTime(seconds, results.size());
    for (const resultItem& r : results) {
      const auto held = std::find(outstanding_.begin(), outstanding_.end(), std::make_pair(h.generation, std::uint64_t(r.id)));
      if (held == outstanding_.end()) {
        drop("a result for an individual this client does not hold");
        return false;
      }
      outstanding_.erase(held);
      const std::uint64_t generation = h.generation, id = r.id;
      switch (r.kind) {
        case resultKind::FAILED: {
          const std::string reason = sanitize(r.bytes.data(), r.bytes.size());
          Gem::Util::glogWarn("client " + peer_ + " could not evaluate individual " + std::to_string(id) + ": " + reason);
          core_.broker->reportFailure(generation, id, reason, this);
          break;
        }
        case resultKind::FITNESS:
          core_.broker->deliverFitness(generation, id, r.fitness, this);
          break;
        case resultKind::UNCHANGED:
          if (core_.broker->deliverUnchanged(generation, id, this) == GIndividualBroker::delivery::MALFORMED) {
            core_.broker->giveBack(generation, id);
            drop("a result that keeps the start of an individual that was not bred");
            return false;
          }
          break;
        case resultKind::PARAMETERS: {
          std::string reason;
          if (core_.broker->deliverParameters(generation, id, r.bytes.data(), r.bytes.size(), reason, this) ==
              GIndividualBroker::delivery::MALFORMED) {
            drop("refused parameters: " + reason);
            return false;
          }
          break;
        }
      }
    }
    return true;
  }

  // --- handshake ---

  // A handshake frame's payload; false if the client was dropped.
  bool shakeHands(const frameHeader& h, const char* payload) {
    if (h.type == frameType::HELLO) {
      std::chrono::milliseconds timeout;
      {
        std::lock_guard<std::mutex> lock(core_.mutex);
        timeout = core_.handshakeTimeout;
      }
      // Replaces the limit on the first frame; the old wait ends with an error and does nothing.
      armHandshakeTimer(timeout, "no handshake within the time limit");
      sendUntagged(frameType::CHALLENGE, std::make_shared<std::string>(handshake_.challenge(payload)));
      challengeSent_ = true;
      return true;
    }
    // onHeader() has already refused frames out of order, so what is not a HELLO is handled as the
    // client's response. Success also sets up in_ and out_ for the frames that follow.
    if (!handshake_.acceptResponse(payload, in_, out_)) {
      drop("authentication failed: its proof is wrong (the client does not know the shared secret)");
      return false;
    }
    // Moves the session from one count to the other; close() picks the counter to lower by the
    // same authenticated state.
    --core_.pending;
    core_.notPending(this);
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
    return true;
  }

  // --- framing ---

  void closeGracefully() {
    // Closes only the sending side, so that frames the client still has under way can be read. The
    // client leaves on BYE, the read then ends and lost() closes the rest.
    if (closed_) return;
    boost::system::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    // The read loop sees the client's close and ends the session.
  }

  // One read is pending at a time: the next header is requested only when the last frame has been
  // handled, so its payload in frames_ is not overwritten meanwhile.
  void readHeader() {
    if (closed_) return;
    auto self = shared_from_this();
    asio::async_read(socket_, asio::buffer(frames_.headerBuffer(), HEADERSIZE),
                     [self](const boost::system::error_code& ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(const boost::system::error_code& ec) {
    if (closed_) return;
    if (ec) {
      lost(ec);
      return;
    }
    // A copy per frame, so that setFrameLimits() takes effect with the next header.
    frameLimits limits;
    {
      std::lock_guard<std::mutex> lock(core_.mutex);
      limits = core_.limits;
    }
    std::string reason;
    if (frames_.headerReceived(handshake_.authenticated(), limits, reason) != frameFault::NONE) {
      drop(reason);
      return;
    }
    // Checked on the header alone, so the body of a frame out of turn is never read.
    if (auto outOfOrder = handshake_.orderFault(frames_.header().type)) {
      drop(*outOfOrder);
      return;
    }
    auto self = shared_from_this();
    asio::async_read(socket_, asio::buffer(frames_.body(), frames_.bodySize()),
                     [self](const boost::system::error_code& e, std::size_t) { self->onBody(e); });
  }

  void onBody(const boost::system::error_code& ec) {
    if (closed_) return;
    if (ec) {
      lost(ec);
      return;
    }
    // Handshake frames carry no tag to check; their content is judged in shakeHands().
    if (!handshake_.authenticated()) {
      if (!shakeHands(frames_.header(), frames_.payload())) return;
    } else if (frames_.bodyReceived(&in_) != frameFault::NONE) {
      drop("frame with a bad authentication tag");
      return;
    } else {
      if (!handle(frames_.header(), frames_.payload(), frames_.payloadSize())) return;
      // A READY lifts the wait and a RESULT frees a place in the window, so there may now be
      // something to send.
      dispatch();
    }
    // Keeps a buffer of up to 1048576 bytes for the next frame and gives larger ones back.
    frames_.releaseBodyAbove(1u << 20);
    readHeader();
  }

  // The connection ended from the other side or broke. Unlike drop(), this does not count in
  // droppedPeers. A read and a write may both fail, but the first one closes the session and the
  // second returns at once.
  void lost(const boost::system::error_code& ec) {
    if (closed_) return;
    if (handshake_.authenticated() && byeQueued_) {
      close();  // the client leaves after the end of the run
      return;
    }
    std::string what = ec == asio::error::eof ? "disconnected" : "connection lost (" + ec.message() + ")";
    if (!handshake_.authenticated()) {
      // A client checks the server's proof in the challenge first and
      // hangs up when it fails: the two do not share one secret.
      what += challengeSent_ ? " after the server's challenge: the proof of the shared secret failed (the client "
                               "has another secret, or none)"
                             : " before completing the handshake";
      core_.warnBeforeHandshake("client " + peer_ + " " + what);
      close();
      return;
    }
    if (!outstanding_.empty()) what += "; its individuals go to other clients";
    Gem::Util::glogWarn("client " + peer_ + " " + what);
    close();
  }

  void armHandshakeTimer(std::chrono::milliseconds timeout, const std::string& reason) {
    auto self = shared_from_this();
    timer_.expires_after(timeout);
    timer_.async_wait([self, reason](const boost::system::error_code& ec) {
      // Cancelling or re-arming the timer arrives as an error. The second test covers an expiry
      // that was already queued when the handshake completed.
      if (!ec && !self->handshake_.authenticated()) self->drop(reason);
    });
  }

  void sendUntagged(frameType type, const std::shared_ptr<const std::string>& payload) {
    frameHeader h;
    h.type = type;
    queue(outFrame{sealFrame(h, payload->data(), payload->size(), nullptr), payload, {}});
  }

  // Seals at once and queues, so frames leave in the order in which they were sealed. The payload
  // is shared and not copied, which lets many sessions send the same archive bytes.
  void send(frameType type, std::uint8_t mode, std::uint64_t id, std::uint64_t generation,
            const std::shared_ptr<const std::string>& payload, std::function<void()> onWritten = {}) {
    frameHeader h;
    h.type = type;
    h.mode = mode;
    h.id = id;
    h.generation = generation;
    queue(outFrame{sealFrame(h, payload->data(), payload->size(), &out_), payload, std::move(onWritten)});
  }

  void queue(outFrame f) {
    writes_.push_back(std::move(f));
    if (!writing_ && !corked_) writeNext();
  }

  // Every queued frame in one gathered write.
  void writeNext() {
    if (closed_ || writes_.empty()) {
      writing_ = false;
      return;
    }
    writing_ = true;
    const std::size_t frames = writes_.size();
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(3 * frames);
    for (const outFrame& f : writes_) {
      buffers.push_back(asio::buffer(f.sealed.header));
      buffers.push_back(asio::buffer(*f.payload));
      buffers.push_back(asio::buffer(f.sealed.tag));
    }
    auto self = shared_from_this();
    asio::async_write(socket_, buffers, [self, frames](const boost::system::error_code& ec, std::size_t) {
      if (ec) {
        self->writing_ = false;
        self->lost(ec);
        return;
      }
      for (std::size_t i = 0; i < frames && !self->writes_.empty(); ++i) {
        std::function<void()> done = std::move(self->writes_.front().onWritten);
        self->writes_.pop_front();
        if (done) done();
      }
      self->writeNext();
    });
  }

  core_t& core_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::string peer_;
  bool closed_ = false;
  // handshake
  serverHandshake handshake_;
  // framing
  frameAuthenticator in_, out_;
  frameReceiver frames_;
  std::deque<outFrame> writes_;
  bool writing_ = false;
  bool corked_ = false;  // frames are being queued for one write
  // dispatch
  boost::optional<digest> clientHash_;
  // True from WELCOME or PROTOTYPE until the next READY.
  bool awaitingReady_ = false;
  bool byeQueued_ = false;
  bool challengeSent_ = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t> > outstanding_;  // (generation, id) with the client
  // WORK frames not yet answered, compared with the window in dispatch().
  std::size_t batchesOut_ = 0;
  std::uint64_t generationSent_ = 0;
  // What the client holds in each parent slot, as far as sent on this connection since its last
  // READY.
  std::vector<std::shared_ptr<const std::string> > parentsSent_;
};

} // namespace

void GAsioTCPConsumer::core::accept() {
  // Each socket gets a strand of its own, so the handlers of one session never overlap, however
  // many network threads there are.
  acceptor.async_accept(asio::make_strand(io), [this](const boost::system::error_code& ec, tcp::socket socket) {
    // Returns without accepting again, which ends the chain of accepts at shutdown.
    if (stopped) return;
    if (!ec) {
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      socket.set_option(asio::socket_base::keep_alive(true), ignored);
      const tcp::endpoint remote = socket.remote_endpoint(ignored);
      const std::string address = ignored ? std::string("unknown") : remote.address().to_string();
      ++pending;
      auto s = std::make_shared<session>(*this, std::move(socket));
      std::shared_ptr<session> evicted;
      {
        std::lock_guard<std::mutex> lock(mutex);
        sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                      [](const std::weak_ptr<session>& w) { return w.expired(); }),
                       sessions.end());
        sessions.push_back(s);
        // Expired entries go first, so that only sessions still alive count towards the limits.
        pendingPeers.erase(std::remove_if(pendingPeers.begin(), pendingPeers.end(),
                                          [](const pendingPeer& p) { return p.peer.expired(); }),
                           pendingPeers.end());
        // The oldest of the address beyond its share, or the oldest of all
        // beyond the total.
        const auto sameAddress = [&address](const pendingPeer& p) { return p.address == address; };
        auto oldest = pendingPeers.end();
        // With 32 pending from this address its own oldest goes; otherwise, with 64 in all, the
        // oldest of any address. One removal is enough, as each accept adds just one.
        if (static_cast<std::size_t>(std::count_if(pendingPeers.begin(), pendingPeers.end(), sameAddress)) >=
            MAXPENDINGPERADDRESS)
          oldest = std::find_if(pendingPeers.begin(), pendingPeers.end(), sameAddress);
        else if (pendingPeers.size() >= MAXPENDINGHANDSHAKES)
          oldest = pendingPeers.begin();
        if (oldest != pendingPeers.end()) {
          // Empty if the session has ended since the clean-up above; its place is then free
          // without an eviction.
          evicted = oldest->peer.lock();
          pendingPeers.erase(oldest);
        }
        pendingPeers.push_back(pendingPeer{s, address});
      }
      // Outside the block because warnBeforeHandshake() locks the same mutex.
      if (evicted) {
        warnBeforeHandshake("dropping client " + evicted->peer() +
                            ": it has not completed the handshake, and a new connection needs its place (at most " +
                            std::to_string(MAXPENDINGHANDSHAKES) + " such connections, " +
                            std::to_string(MAXPENDINGPERADDRESS) + " per address)");
        evicted->post([](session& x) { x.evict(); });
      }
      s->post([](session& x) { x.start(); });
    }
    // Also reached after a failed accept, so that one error does not stop the listening.
    accept();
  });
}

void GAsioTCPConsumer::core::notPending(const session* s) {
  std::lock_guard<std::mutex> lock(mutex);
  pendingPeers.erase(std::remove_if(pendingPeers.begin(), pendingPeers.end(),
                                    [s](const pendingPeer& p) {
                                      const auto peer = p.peer.lock();
                                      return !peer || peer.get() == s;
                                    }),
                     pendingPeers.end());
}

// Connections without a completed handshake cost the run nothing but can
// come by the thousand: their messages at most UNAUTHENTICATEDWARNINGS per
// interval, with the count of those left out.
void GAsioTCPConsumer::core::warnBeforeHandshake(const std::string& text) {
  std::string line;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    // An interval starts with its first message, not at fixed times.
    if (unauthenticatedLogged == 0 || now - unauthenticatedWindow >= UNAUTHENTICATEDWARNINTERVAL) {
      unauthenticatedWindow = now;
      unauthenticatedLogged = 0;
    }
    // Of 25 messages in one interval 10 are logged and 15 counted; the first message of the next
    // interval reports those 15.
    if (unauthenticatedLogged >= UNAUTHENTICATEDWARNINGS) {
      ++unauthenticatedUnlogged;
      return;
    }
    ++unauthenticatedLogged;
    line = text;
    if (unauthenticatedUnlogged > 0)
      line += " (and " + std::to_string(unauthenticatedUnlogged) +
              " more messages about connections without a completed handshake left out before this one)";
    unauthenticatedUnlogged = 0;
  }
  // Logged after the mutex is released, so a slow log does not hold up the sessions.
  Gem::Util::glogWarn(line);
}

// Returns strong pointers, so callers can post to the sessions after the mutex is released and
// none of them disappears in between.
std::vector<std::shared_ptr<session> > GAsioTCPConsumer::core::liveSessions() {
  std::vector<std::shared_ptr<session> > live;
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& w : sessions)
    if (auto s = w.lock()) live.push_back(s);
  return live;
}

// Another client takes the first batches each time: with fewer batches than
// clients can hold, the same first clients would otherwise get all the work.
void GAsioTCPConsumer::core::notifyAll() {
  const std::vector<std::shared_ptr<session> > live = liveSessions();
  if (live.empty()) return;
  const std::size_t first = firstToNotify++ % live.size();
  for (std::size_t i = 0; i < live.size(); ++i)
    live[(first + i) % live.size()]->post([](session& x) { x.dispatch(); });
}

void GAsioTCPConsumer::core::clientLeft() {
  --authenticated;
  { std::lock_guard<std::mutex> lock(mutex); }  // a waiter has checked, or sees the new count
  changed.notify_all();
}

// One network thread: runs the handlers until the io context has no work
// left or is stopped.
void GAsioTCPConsumer::core::serve() {
  io.run();
  // Lowered under the mutex because shutdown() waits on this count with it.
  std::lock_guard<std::mutex> lock(mutex);
  --runningThreads;
  changed.notify_all();
}

// Loads the secret, binds the port and starts the network threads; a missing secret loader, a
// failed load or a port that cannot be bound throws before any thread exists.
GAsioTCPConsumer::GAsioTCPConsumer(const unsigned short& port, const std::size_t& listenerThreads,
                                   const std::string& listenAddress, const netCredentials& credentials)
    : core_(std::make_shared<core>()) {
  secretInfo secret;
  std::string error;
  if (!credentials.loadSecret || !credentials.loadSecret(secret, error))
    throw geneva_error_condition("GAsioTCPConsumer: " + (error.empty() ? std::string("no way to load the secret") : error));
  core_->key = handshakeKey(secret, credentials.labels);
  core_->labels = credentials.labels;
  asio::ip::address address = secret.present ? asio::ip::address(asio::ip::address_v4::any())
                                              : asio::ip::address(asio::ip::address_v4::loopback());
  try {
    // Without a secret a listenAddress is ignored and the loopback stays. Text that is no address
    // throws here and is reported like a failed bind.
    if (secret.present && !listenAddress.empty()) address = asio::ip::make_address(listenAddress);
    const tcp::endpoint endpoint(address, port);
    core_->acceptor.open(endpoint.protocol());
    // Has to come before bind(); it lets a restarted server take the port while old connections on
    // it are still winding down.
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
    Gem::Util::glogWarn("no shared secret is set (" + credentials.secretOrigin + "): listening on 127.0.0.1 port " +
                        std::to_string(getPort()) + " only, for clients on this machine");
  std::size_t n = listenerThreads;
  // One to four threads: 16 cores give 4, and a hardware_concurrency() of 0, meaning unknown,
  // gives 1.
  if (n == 0) n = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  core_->accept();
  // Set before the threads start, since each one lowers it when it ends.
  core_->runningThreads = n;
  for (std::size_t i = 0; i < n; ++i) core_->threads.emplace_back([c = core_.get()] { c->serve(); });
}

GAsioTCPConsumer::~GAsioTCPConsumer() { shutdown(); }

// Only the first call acts. It joins the network threads and so must not be called from one of
// them.
void GAsioTCPConsumer::shutdown() {
  if (core_->stopped.exchange(true)) return;
  asio::post(core_->io, [c = core_.get()] {
    boost::system::error_code e;
    c->acceptor.close(e);
  });
  // close() gives outstanding individuals back, so the broker still has to exist here.
  for (const auto& s : core_->liveSessions()) s->post([](session& x) { x.close(); });
  // Without this io.run() would wait for more work even after the last session has gone.
  core_->guard.reset();
  // The network threads end once the sessions have seen their sockets
  // closed; give them a moment, then stop what is left.
  {
    std::unique_lock<std::mutex> lock(core_->mutex);
    core_->changed.wait_for(lock, std::chrono::milliseconds(500), [c = core_.get()] { return c->runningThreads == 0; });
  }
  core_->io.stop();
  for (auto& t2 : core_->threads)
    if (t2.joinable()) t2.join();
  core_->threads.clear();
}

// Takes effect with the next beginRun(), which encodes the archive; a run in progress keeps its
// own.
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

// Read when a session starts, so it applies to connections accepted later.
void GAsioTCPConsumer::setFirstFrameTimeout(const std::chrono::milliseconds& t) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->firstFrameTimeout = t;
}

void GAsioTCPConsumer::setWorkWindow(const std::size_t& n) {
  if (n < 1 || n > 64) throw geneva_error_condition("GAsioTCPConsumer::setWorkWindow(): need 1 to 64");
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->window = n;
}

// Gives the port actually bound, which matters if the consumer was created with port 0, and
// returns 0 once the acceptor is closed.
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
  // Attaching the same broker again is allowed.
  if (core_->broker && core_->broker != broker)
    throw geneva_error_condition("GAsioTCPConsumer: already enrolled with another broker");
  core_->broker = broker;
}

void GAsioTCPConsumer::beginRun(const GIndividual& prototype) {
  prototypeArchive p;
  p.mode = getSerializationMode();
  // Archived through a pointer to the base class, because the client loads into such a pointer and
  // gets back an object of the derived class.
  const GIndividual* ptr = &prototype;
  p.bytes = std::make_shared<const std::string>(objectToArchive(ptr, "individual", p.mode));
  p.hash = sha256(p.bytes->data(), p.bytes->size());
  {
    // Archive and state change together, so dispatch() does not see ACTIVE with the archive of an
    // earlier run.
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->prototype = p;
    core_->state = runState::ACTIVE;
  }
  std::ostringstream msg;
  msg << "full archive of the run's individuals: " << p.bytes->size() << " bytes, SHA-256 "
      << toHex(p.hash.data(), 8) << "...; later hand-overs carry the parents of each generation once and "
      << "a few bytes per child";
  Gem::Util::glogInfo(msg.str());
  // The limits set in the clients are not known here, so the default ones serve as the measure;
  // the run goes on either way.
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
    // Frames still being written keep their own reference to the archive bytes.
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->state = runState::ENDED;
    core_->prototype = prototypeArchive();
  }
  // A client whose READY is still due gets its BYE when that frame arrives, since onBody() calls
  // dispatch() again.
  core_->notifyAll();
  // Give the clients their BYE, and the time to close, before the process may
  // end: a server that exits with their last frames unread resets the
  // connection, and a client may then lose the BYE and retry.  They close
  // at once unless the machine is very busy.
  std::unique_lock<std::mutex> lock(core_->mutex);
  // Returns as soon as the last authenticated client has left, and after 10 s at the latest.
  core_->changed.wait_for(lock, std::chrono::seconds(10), [c = core_.get()] { return c->authenticated == 0; });
}

bool GAsioTCPConsumer::dropClient(const void* taker, const std::string& reason) {
  for (const auto& s : core_->liveSessions()) {
    if (s.get() != taker) continue;
    s->post([reason](session& x) { x.dropByBroker(reason); });
    return true;
  }
  return false;
}

std::size_t GAsioTCPConsumer::connectedClients() const { return core_->authenticated; }

} // namespace GenEvA
} // namespace Gem
