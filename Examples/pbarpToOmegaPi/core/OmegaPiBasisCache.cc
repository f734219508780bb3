#include "Examples/pbarpToOmegaPi/core/OmegaPiBasisCache.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"
#include "Utils/ThreadPool.hh"

#include <openssl/evp.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

const char magic[16] = {'O', 'M', 'E', 'G', 'A', 'P', 'I', '-', 'B', 'A', 'S', 'I', 'S', '-', '1', '\n'};
// Slices of a file hashed on their own; the key hashes the slices' hashes.
const size_t hashSlice = size_t(16) << 20;

class Sha256 {
public:
  Sha256() : _ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(_ctx, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(_ctx); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(const void* data, size_t n) { EVP_DigestUpdate(_ctx, data, n); }
  template <class T>
  void addValue(const T& v) {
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
  const size_t nSlices = (size_t(size) + hashSlice - 1) / hashSlice;
  std::vector<OmegaPiBasisCache::Key> slices(nSlices);
  std::vector<char> failed(nSlices, 0);
  ThreadPool::instance().parallelFor(nSlices, [&](size_t s) {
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
  for (const auto& k : slices) h.add(k.data(), k.size());
  out = h.finish();
  return true;
}

// Plain little-endian-as-in-memory writing and reading of the content.
class Writer {
public:
  template <class T>
  void value(const T& v) {
    const char* p = reinterpret_cast<const char*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof v);
  }
  template <class T>
  void array(const std::vector<T>& v) {
    value(uint64_t(v.size()));
    const char* p = reinterpret_cast<const char*>(v.data());
    bytes.insert(bytes.end(), p, p + v.size() * sizeof(T));
  }
  void text(const std::string& s) {
    value(uint64_t(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  std::vector<char> bytes;
};

class Reader {
public:
  Reader(const std::vector<char>& b) : _b(b) {}
  template <class T>
  bool value(T& v) {
    if (_b.size() - _pos < sizeof v) return false;
    std::memcpy(&v, _b.data() + _pos, sizeof v);
    _pos += sizeof v;
    return true;
  }
  template <class T>
  bool array(std::vector<T>& v) {
    uint64_t n = 0;
    if (!value(n) || n > (_b.size() - _pos) / sizeof(T)) return false;
    v.resize(n);
    std::memcpy(v.data(), _b.data() + _pos, n * sizeof(T));
    _pos += n * sizeof(T);
    return true;
  }
  bool text(std::string& s) {
    uint64_t n = 0;
    if (!value(n) || n > _b.size() - _pos) return false;
    s.assign(_b.data() + _pos, n);
    _pos += n;
    return true;
  }
  bool atEnd() const { return _pos == _b.size(); }

private:
  const std::vector<char>& _b;
  size_t _pos = 0;
};

std::vector<char> payload(const OmegaPiBasisCacheContent& c) {
  Writer w;
  w.value(c.nData);
  w.value(c.nMc);
  w.value(int32_t(c.firstDataEvents.particles));
  w.array(c.firstDataEvents.values);
  w.value(uint64_t(c.inputFiles.size()));
  for (const EventFileRecord& f : c.inputFiles) {
    w.text(f.sample);
    w.text(f.file);
    w.value(uint64_t(f.events));
    w.value(uint8_t(f.stoppedEarly));
    w.text(f.reason);
  }
  w.value(c.arrays.nData);
  w.value(c.arrays.nMc);
  w.value(c.arrays.width);
  w.array(c.arrays.dataLanes);
  w.array(c.arrays.mcRows);
  for (const auto& g : c.arrays.mcGram) w.array(g);
  w.array(c.dataAngles);
  w.array(c.mcAngles);
  return w.bytes;
}

bool readPayload(const std::vector<char>& bytes, OmegaPiBasisCacheContent& c) {
  Reader r(bytes);
  int32_t particles = 0;
  uint64_t nFiles = 0;
  if (!r.value(c.nData) || !r.value(c.nMc) || !r.value(particles) || !r.array(c.firstDataEvents.values) ||
      !r.value(nFiles) || nFiles > 16)
    return false;
  c.firstDataEvents.particles = particles;
  c.inputFiles.resize(nFiles);
  for (EventFileRecord& f : c.inputFiles) {
    uint64_t events = 0;
    uint8_t early = 0;
    if (!r.text(f.sample) || !r.text(f.file) || !r.value(events) || !r.value(early) || !r.text(f.reason))
      return false;
    f.events = events;
    f.stoppedEarly = early != 0;
  }
  if (!r.value(c.arrays.nData) || !r.value(c.arrays.nMc) || !r.value(c.arrays.width) ||
      !r.array(c.arrays.dataLanes) || !r.array(c.arrays.mcRows))
    return false;
  for (auto& g : c.arrays.mcGram)
    if (!r.array(g)) return false;
  return r.array(c.dataAngles) && r.array(c.mcAngles) && r.atEnd();
}

// The checksum of a payload: SHA-256 of the key and of the SHA-256 of the
// payload's slices, computed in parallel.
OmegaPiBasisCache::Key payloadSum(const OmegaPiBasisCache::Key& key, const std::vector<char>& bytes) {
  const size_t nSlices = (bytes.size() + hashSlice - 1) / hashSlice;
  std::vector<OmegaPiBasisCache::Key> slices(nSlices);
  ThreadPool::instance().parallelFor(nSlices, [&](size_t s) {
    Sha256 h;
    h.add(bytes.data() + s * hashSlice, std::min(hashSlice, bytes.size() - s * hashSlice));
    slices[s] = h.finish();
  });
  Sha256 h;
  h.add(key.data(), key.size());
  h.addValue(uint64_t(bytes.size()));
  for (const auto& k : slices) h.add(k.data(), k.size());
  return h.finish();
}

std::string hex(const OmegaPiBasisCache::Key& k) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : k) s += digits[c >> 4], s += digits[c & 15];
  return s;
}

}  // namespace

bool OmegaPiBasisCache::key(const std::string& dataFile, const std::string& mcFile, const std::string& particleTable,
                            unsigned int jMax, unsigned int pbarMom, Key& key) {
  Key files[3];
  const std::string* names[3] = {&dataFile, &mcFile, &particleTable};
  for (int i = 0; i < 3; ++i)
    if (!fileHash(*names[i], files[i])) {
      LogWarn << "the basis cache is not used: " << *names[i] << " cannot be read for its key" << endmsg;
      return false;
    }
  Sha256 h;
  h.add(magic, sizeof magic);
  h.addValue(uint32_t(jMax));
  h.addValue(uint32_t(pbarMom));
  for (const Key& f : files) h.add(f.data(), f.size());
  key = h.finish();
  return true;
}

std::string OmegaPiBasisCache::fileName(const std::string& dataFile, unsigned int jMax) {
  return dataFile + ".jmax" + std::to_string(jMax) + ".basis";
}

bool OmegaPiBasisCache::load(const std::string& file, const Key& key, OmegaPiBasisCacheContent& content) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;  // no cache yet
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  const std::streamoff header = sizeof magic + 32;
  std::vector<char> head(header);
  if (size < header + 32 || !in.read(head.data(), header) || std::memcmp(head.data(), magic, sizeof magic) != 0) {
    LogWarn << "the basis cache " << file << " is damaged (no valid header): it is built anew" << endmsg;
    return false;
  }
  if (std::memcmp(head.data() + sizeof magic, key.data(), key.size()) != 0) {
    LogWarn << "the basis cache " << file << " was made for other inputs (event files, particle table, jmax or "
            << "momentum): it is built anew" << endmsg;
    return false;
  }
  std::vector<char> bytes(size_t(size - header - 32));
  Key stored;
  if (!in.read(bytes.data(), std::streamsize(bytes.size())) ||
      !in.read(reinterpret_cast<char*>(stored.data()), std::streamsize(stored.size()))) {
    LogWarn << "the basis cache " << file << " is damaged (cut short): it is built anew" << endmsg;
    return false;
  }
  if (payloadSum(key, bytes) != stored || !readPayload(bytes, content)) {
    LogWarn << "the basis cache " << file << " is damaged (its checksum does not match): it is built anew"
            << endmsg;
    content = OmegaPiBasisCacheContent();
    return false;
  }
  return true;
}

bool OmegaPiBasisCache::save(const std::string& file, const Key& key, const OmegaPiBasisCacheContent& content) {
  const std::vector<char> bytes = payload(content);
  const Key sum = payloadSum(key, bytes);
  const std::string temporary = file + ".tmp" + std::to_string(getpid());
  bool ok = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(magic, sizeof magic);
    out.write(reinterpret_cast<const char*>(key.data()), std::streamsize(key.size()));
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.write(reinterpret_cast<const char*>(sum.data()), std::streamsize(sum.size()));
    out.flush();
    ok = bool(out);
  }
  if (ok) ok = std::rename(temporary.c_str(), file.c_str()) == 0;
  if (!ok) {
    std::remove(temporary.c_str());
    LogWarn << "the basis cache " << file << " cannot be written; the fit goes on without it" << endmsg;
    return false;
  }
  LogInfo << "basis cache written to " << file << " (key " << hex(key).substr(0, 16) << ")" << endmsg;
  return true;
}
