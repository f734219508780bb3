/*
 * Keeps a prepared amplitude basis on disk, so that a run on the same inputs can read it instead
 * of building it again. A cache file is a magic string, a 32-byte key hashed from the contents of
 * the input files and the settings, the fields, and a 32-byte checksum. One field list, allFields,
 * serves both directions, so reading and writing cannot differ in order. load compares the key
 * before it reads any field and accepts the content only if the checksum agrees; save fills a
 * temporary file and renames it. Failures return false, and the caller can go on without a cache.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiBasisCache.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"
#include "Utils/JsonWriter.hh"
#include "Utils/ThreadPool.hh"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The file opened for reading if it is a regular file, else nullptr; a
// FIFO at its name does not block (opened without waiting for a writer),
// and anything other than a regular file is a WARN.
std::FILE* openRegularFile(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // The open descriptor is examined, not the name, so the file checked is the file that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    LogWarn << "the basis cache " << file << " is not a regular file: the basis is built anew" << endmsg;
    return nullptr;
  }
  // Reads of a regular file never wait; the flag only kept the open from it.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // On success the stream owns the descriptor and fclose releases both; on failure it has to be
  // closed by hand.
  std::FILE* in = ::fdopen(fd, "rb");
  if (in == nullptr) ::close(fd);
  return in;
}

// Exactly 16 characters with no terminating zero, so sizeof gives the length on file. It also
// enters the key, so a change here makes every earlier cache unacceptable.
const char magic[16] = {'O', 'M', 'E', 'G', 'A', 'P', 'I', '-', 'B', 'A', 'S', 'I', 'S', '-', '2', '\n'};
// Slices of a file hashed on their own; the key hashes the slices' hashes.
const size_t hashSlice = size_t(16) << 20;

// Owns one OpenSSL digest context, hence no copies: two owners would free it twice. Call finish
// once, after the last add.
class Sha256 {
public:
  Sha256() : _ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(_ctx, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(_ctx); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(const void* data, size_t n) { EVP_DigestUpdate(_ctx, data, n); }
  template <class T>
  void addValue(const T& v) {
    // Hashes the bytes as they lie in memory, so callers cast to fixed-width types first; padding
    // bytes would make the hash unstable.
    add(&v, sizeof v);
  }
  OmegaPiBasisCache::Key finish() {
    OmegaPiBasisCache::Key k;
    unsigned int n = 0;
    EVP_DigestFinal_ex(_ctx, k.data(), &n);
    return k;
  }

private:
  EVP_MD_CTX* _ctx;
};

// SHA-256 of the list of the SHA-256 of the file's slices, with its size.
bool fileHash(const std::string& name, OmegaPiBasisCache::Key& out) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  if (size < 0) return false;
  // Rounded up: 40 MiB gives slices of 16, 16 and 8 MiB. An empty file has no slices, and its hash
  // covers the size alone.
  const size_t nSlices = (size_t(size) + hashSlice - 1) / hashSlice;
  std::vector<OmegaPiBasisCache::Key> slices(nSlices);
  // One char per slice, not vector<bool>, whose packed bits would be shared between threads
  // writing neighbouring elements.
  std::vector<char> failed(nSlices, 0);
  ThreadPool::instance().parallelFor(nSlices, [&](size_t s) {
    // Each task opens the file itself, because a shared stream has a single read position.
    std::FILE* in = std::fopen(name.c_str(), "rb");
    std::vector<char> buffer(hashSlice);
    const size_t want = std::min(hashSlice, size_t(size) - s * hashSlice);
    if (in == nullptr || std::fseek(in, long(s * hashSlice), SEEK_SET) != 0 ||
        std::fread(buffer.data(), 1, want, in) != want) {
      failed[s] = 1;
    } else {
      Sha256 h;
      h.add(buffer.data(), want);
      slices[s] = h.finish();
    }
    if (in) std::fclose(in);
  });
  for (char f : failed)
    if (f) return false;
  Sha256 h;
  h.addValue(uint64_t(size));
  // Taken in slice order, so the result does not depend on which thread finished first.
  for (const auto& k : slices) h.add(k.data(), k.size());
  out = h.finish();
  return true;
}

// The hash of a block of bytes: SHA-256 of the SHA-256 of its slices,
// computed in parallel.
OmegaPiBasisCache::Key blockHash(const char* bytes, size_t n) {
  const size_t nSlices = (n + hashSlice - 1) / hashSlice;
  std::vector<OmegaPiBasisCache::Key> slices(nSlices);
  ThreadPool::instance().parallelFor(nSlices, [&](size_t s) {
    Sha256 h;
    h.add(bytes + s * hashSlice, std::min(hashSlice, n - s * hashSlice));
    slices[s] = h.finish();
  });
  Sha256 h;
  h.addValue(uint64_t(n));
  for (const auto& k : slices) h.add(k.data(), k.size());
  return h.finish();
}

// The content as a sequence of fields (values, arrays with their length,
// texts), written or read straight from or into their place; the checksum
// is the SHA-256 of the key and of every field's blockHash.
class Fields {
public:
  Fields(std::FILE* f, bool writing) : _f(f), _writing(writing) {}
  template <class T>
  void value(T& v) {
    bytes(reinterpret_cast<char*>(&v), sizeof v);
  }
  template <class T>
  void array(std::vector<T>& v) {
    // When writing, this is the length to store; when reading, value() replaces it with the stored
    // one.
    uint64_t n = v.size();
    value(n);
    if (!_ok) return;
    if (!_writing) {
      // Checked before resize, so a corrupted length cannot ask for a huge allocation. Dividing
      // avoids the overflow that n * sizeof(T) could have: with 100 bytes left, at most 12 doubles
      // pass.
      if (n > _remaining / sizeof(T)) {
        _ok = false;
        return;
      }
      v.resize(n);
    }
    bytes(reinterpret_cast<char*>(v.data()), n * sizeof(T));
  }
  void text(std::string& s) {
    std::vector<char> c(s.begin(), s.end());
    array(c);
    if (!_writing) s.assign(c.begin(), c.end());
  }
  // Bytes that the fields may still take, without the trailing checksum. Needed before reading;
  // the default sets no practical limit.
  void setRemaining(uint64_t n) { _remaining = n; }
  bool ok() const { return _ok; }
  OmegaPiBasisCache::Key sum(const OmegaPiBasisCache::Key& key) {
    Sha256 h;
    h.add(key.data(), key.size());
    // Hashes go in field order after the key, so the checksum also ties the content to its key.
    for (const auto& k : _hashes) h.add(k.data(), k.size());
    return h.finish();
  }

private:
  void bytes(char* p, size_t n) {
    // The first failure is final: later calls do nothing, so allFields need not test every field.
    if (!_ok) return;
    if (_writing) {
      _ok = std::fwrite(p, 1, n, _f) == n;
    } else {
      _ok = n <= _remaining && std::fread(p, 1, n, _f) == n;
      _remaining -= _ok ? n : 0;
    }
    if (_ok) _hashes.push_back(blockHash(p, n));
  }
  std::FILE* _f;
  bool _writing;
  bool _ok = true;
  uint64_t _remaining = ~uint64_t(0);
  std::vector<OmegaPiBasisCache::Key> _hashes;
};

// Every field of the content, in file order, through fields.
void allFields(Fields& f, OmegaPiBasisCacheContent& c) {
  // The order of these calls is the file format. Adding, removing or reordering a field needs a
  // new magic, or old files would be read under the wrong layout.
  f.value(c.nData);
  f.value(c.nMc);
  // Passed through a fixed-width local, so that the size on file does not follow the type of the
  // member; the same holds for the other locals below.
  int32_t particles = c.firstDataEvents.particles;
  f.value(particles);
  c.firstDataEvents.particles = particles;
  f.array(c.firstDataEvents.values);
  uint64_t nFiles = c.inputFiles.size();
  f.value(nFiles);
  if (!f.ok() || nFiles > 16) return;
  c.inputFiles.resize(nFiles);
  for (EventFileRecord& r : c.inputFiles) {
    uint64_t events = r.events;
    uint8_t early = r.stoppedEarly;
    f.text(r.sample);
    f.text(r.file);
    f.value(events);
    f.value(early);
    f.text(r.reason);
    r.events = events;
    r.stoppedEarly = early != 0;
  }
  f.value(c.arrays.nData);
  f.value(c.arrays.nMc);
  f.value(c.arrays.width);
  f.array(c.arrays.dataLanes);
  f.array(c.arrays.mcRows);
  for (auto& g : c.arrays.mcGram) f.array(g);
  f.array(c.dataAngles);
  f.array(c.mcAngles);
  f.array(c.arrays.dataWeights);
  uint8_t mcWeighted = c.arrays.mcWeighted;
  f.value(mcWeighted);
  c.arrays.mcWeighted = mcWeighted != 0;
  f.value(c.arrays.mcWeightSum);
  f.array(c.arrays.mcWeights);
}

std::string hex(const OmegaPiBasisCache::Key& k) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  // Two digits per byte, high half first: 0x3f gives "3f".
  for (unsigned char c : k) s += digits[c >> 4], s += digits[c & 15];
  return s;
}

}  // namespace

bool OmegaPiBasisCache::key(const std::string& dataFile, const std::string& mcFile, const std::string& particleTable,
                            unsigned int jMax, unsigned int pbarMom, Key& key, const std::vector<std::string>& weightFiles,
                            const std::string& weightText) {
  // The order is part of the key: swapping two different files changes it. Only contents are
  // hashed, so a renamed or copied file keeps its key.
  std::vector<std::string> names{dataFile, mcFile, particleTable};
  names.insert(names.end(), weightFiles.begin(), weightFiles.end());
  std::vector<Key> files(names.size());
  for (size_t i = 0; i < names.size(); ++i)
    if (!fileHash(names[i], files[i])) {
      LogWarn << "the basis cache is not used: " << names[i] << " cannot be read for its key" << endmsg;
      return false;
    }
  Sha256 h;
  h.add(magic, sizeof magic);
  h.addValue(uint32_t(jMax));
  h.addValue(uint32_t(pbarMom));
  for (const Key& f : files) h.add(f.data(), f.size());
  if (!weightText.empty()) h.add(weightText.data(), weightText.size());
  key = h.finish();
  return true;
}

std::string OmegaPiBasisCache::fileName(const std::string& dataFile, unsigned int jMax) {
  // "run.dat" with jMax 3 gives "run.dat.jmax3.basis". Runs that differ only in MC file, momentum
  // or weights share this name; the key tells them apart, and the last one saved stays.
  return dataFile + ".jmax" + std::to_string(jMax) + ".basis";
}

bool OmegaPiBasisCache::load(const std::string& file, const Key& key, OmegaPiBasisCacheContent& content) {
  std::FILE* in = openRegularFile(file);
  if (in == nullptr) return false;  // no cache yet, or no regular file
  std::fseek(in, 0, SEEK_END);
  const long size = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  const long header = long(sizeof magic + 32);
  char head[sizeof magic + 32];
  // The smallest acceptable file has 80 bytes: 16 of magic, 32 of key and 32 of checksum.
  if (size < header + 32 || std::fread(head, 1, sizeof head, in) != sizeof head ||
      std::memcmp(head, magic, sizeof magic) != 0) {
    std::fclose(in);
    LogWarn << "the basis cache " << file << " is damaged (no valid header): it is built anew" << endmsg;
    return false;
  }
  if (std::memcmp(head + sizeof magic, key.data(), key.size()) != 0) {
    std::fclose(in);
    LogWarn << "the basis cache " << file << " was made for other inputs (event files, particle table, jmax or "
            << "momentum): it is built anew" << endmsg;
    return false;
  }
  Fields fields(in, false);
  fields.setRemaining(uint64_t(size - header - 32));
  allFields(fields, content);
  Key stored;
  // The position must be the end of the file after the checksum, so surplus bytes are refused as
  // well as missing ones.
  const bool complete = fields.ok() && std::fread(stored.data(), 1, stored.size(), in) == stored.size() &&
                        std::ftell(in) == size;
  std::fclose(in);
  if (!complete || fields.sum(key) != stored) {
    LogWarn << "the basis cache " << file << " is damaged (" << (complete ? "its checksum does not match" : "cut short")
            << "): it is built anew" << endmsg;
    // The fields were read straight into content before the checksum could be tested, so the
    // caller must not be left with them.
    content = OmegaPiBasisCacheContent();
    return false;
  }
  return true;
}

bool OmegaPiBasisCache::save(const std::string& file, const Key& key, const OmegaPiBasisCacheContent& content) {
  // Something else at the cache's name (a FIFO, a device, a folder) is left
  // as it is.
  struct stat st;
  // stat follows links, so a link to a regular file passes; the rename below then replaces the
  // link, not its target.
  if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    LogWarn << "the basis cache " << file << " is not written: that name is taken by something other than a "
            << "regular file; the fit goes on without it" << endmsg;
    return false;
  }
  // A new file of a name nobody can foresee, never one that exists or a
  // link planted in its place.
  std::string temporary, error;
  // Made beside the target because rename works only within one file system. Readers then see
  // either the old cache or the complete new one.
  const int fd = jsonio::createFileBeside(file, temporary, error);
  std::FILE* out = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (fd >= 0 && out == nullptr) ::close(fd);
  bool ok = out != nullptr;
  if (ok) {
    ok = std::fwrite(magic, 1, sizeof magic, out) == sizeof magic &&
         std::fwrite(key.data(), 1, key.size(), out) == key.size();
    Fields fields(out, true);
    // Writing only reads the fields.
    allFields(fields, const_cast<OmegaPiBasisCacheContent&>(content));
    const Key sum = fields.sum(key);
    ok = ok && fields.ok() && std::fwrite(sum.data(), 1, sum.size(), out) == sum.size();
    // fclose stands first so that it runs even after a failed write. It also flushes the buffer,
    // so a full disk may show only here.
    ok = (std::fclose(out) == 0) && ok;
  }
  if (ok) ok = std::rename(temporary.c_str(), file.c_str()) == 0;
  if (!ok) {
    if (!temporary.empty()) std::remove(temporary.c_str());
    LogWarn << "the basis cache " << file << " cannot be written; the fit goes on without it" << endmsg;
    return false;
  }
  LogInfo << "basis cache written to " << file << " (key " << hex(key).substr(0, 16) << ")" << endmsg;
  return true;
}
