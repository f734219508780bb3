// The cache of the prepared basis: what is saved is loaded bit for bit; a
// cache of other inputs, a damaged one and one that cannot be written are
// each a WARN, and none of them is ever used.
#include "Examples/pbarpToOmegaPi/core/OmegaPiBasisCache.hh"

#include "ErrLogger/ErrLogger.hh"
#include "ErrLogger/testing/LogCapture.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

namespace {

// Gives each test a new folder with three small input files, so tests can overwrite inputs without
// affecting one another.
class CacheFiles : public testing::Test {
protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place; dir can be set only
    // afterwards.
    char pattern[] = "/tmp/OmegaPiBasisCacheTest.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    data = write("data.dat", "1 2 3 4\n5 6 7 8\n");
    mc = write("mc.dat", "9 10 11 12\n");
    table = write("pdt.table", "a table\n");
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
  // Replaces a file that already exists. The temporary stream closes at the end of its statement,
  // so the text is in the file before the path is returned.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Hashes the files as they are at the moment of the call, so a key taken before a write differs
  // from one taken after it. Tests compare against its jmax 3 and momentum 600.
  OmegaPiBasisCache::Key keyNow() {
    OmegaPiBasisCache::Key k;
    EXPECT_TRUE(OmegaPiBasisCache::key(data, mc, table, 3, 600, k));
    return k;
  }
  // Builds equal values at every call, so one copy can be saved and another compared with. It
  // mixes empty and filled texts, both states of stoppedEarly, and Gram matrices of which only
  // index 1 is filled here, so empty fields make the round trip too.
  static OmegaPiBasisCacheContent content() {
    OmegaPiBasisCacheContent c;
    c.nData = 2;
    c.nMc = 3;
    c.firstDataEvents.particles = 3;
    c.firstDataEvents.values.assign(24, 0.25f);
    c.inputFiles.push_back(EventFileRecord{"data", "data.dat", 2, false, ""});
    c.inputFiles.push_back(EventFileRecord{"MC", "mc.dat", 3, true, "ends inside an event"});
    c.arrays.nData = 2;
    c.arrays.nMc = 3;
    c.arrays.width = 1;
    c.arrays.dataLanes = {1.5, -2.5, 1e-300};
    c.arrays.mcRows = {{1., 2.}, {3., -4.}};
    c.arrays.mcGram[1] = {{0.5, 0.25}};
    c.dataAngles = {0.1f, 0.2f, 0.3f};
    c.mcAngles = {0.4f};
    return c;
  }
  std::string dir, data, mc, table;
};

}  // namespace

TEST_F(CacheFiles, WhatIsSavedIsLoaded) {
  const std::string file = OmegaPiBasisCache::fileName(data, 3);
  EXPECT_EQ(file, data + ".jmax3.basis");
  const OmegaPiBasisCache::Key key = keyNow();
  ASSERT_TRUE(OmegaPiBasisCache::save(file, key, content()));
  // Starts out empty, so whatever matches below came from the file. The floating-point arrays are
  // compared for exact equality, with no tolerance.
  OmegaPiBasisCacheContent got;
  ASSERT_TRUE(OmegaPiBasisCache::load(file, key, got));
  const OmegaPiBasisCacheContent want = content();
  EXPECT_EQ(got.nData, want.nData);
  EXPECT_EQ(got.nMc, want.nMc);
  EXPECT_EQ(got.firstDataEvents.values, want.firstDataEvents.values);
  ASSERT_EQ(got.inputFiles.size(), 2u);
  EXPECT_EQ(got.inputFiles[1].reason, "ends inside an event");
  EXPECT_TRUE(got.inputFiles[1].stoppedEarly);
  EXPECT_EQ(got.arrays.dataLanes, want.arrays.dataLanes);
  EXPECT_EQ(got.arrays.mcRows, want.arrays.mcRows);
  EXPECT_EQ(got.arrays.mcGram[1], want.arrays.mcGram[1]);
  EXPECT_EQ(got.dataAngles, want.dataAngles);
  EXPECT_EQ(got.mcAngles, want.mcAngles);
  // No temporary file is left beside it.
  EXPECT_EQ(std::system(("test $(ls " + dir + " | wc -l) -eq 4").c_str()), 0);
}

// Every input is in the key: the event files, the particle table, jmax and
// the momentum.  A cache of other inputs is stale; a damaged one is caught
// by its header, its length or its checksum.
TEST_F(CacheFiles, StaleAndDamagedCachesAreNeverUsed) {
  // Must match the name written in the loop below, which is spelled out there as
  // data.dat.jmax3.basis.
  const std::string file = OmegaPiBasisCache::fileName(data, 3);
  const OmegaPiBasisCache::Key key = keyNow();
  OmegaPiBasisCache::Key other;
  ASSERT_TRUE(OmegaPiBasisCache::key(data, mc, table, 4, 600, other));
  EXPECT_NE(other, key);
  ASSERT_TRUE(OmegaPiBasisCache::key(data, mc, table, 3, 1940, other));
  EXPECT_NE(other, key);
  // Same length as before with only the last digit changed, so the key has to differ through the
  // bytes and not the size.
  write("mc.dat", "9 10 11 13\n");
  ASSERT_TRUE(OmegaPiBasisCache::key(data, mc, table, 3, 600, other));
  EXPECT_NE(other, key);
  write("pdt.table", "another table\n");
  ASSERT_TRUE(OmegaPiBasisCache::key(data, mc, table, 3, 600, other));
  EXPECT_NE(other, key);

  // Saved under the key taken before the inputs were changed; other now belongs to the changed
  // files and serves as the stale case.
  ASSERT_TRUE(OmegaPiBasisCache::save(file, key, content()));
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Case {
    const char* what;
    std::string bytes;
    const OmegaPiBasisCache::Key* key;
    const char* warning;
  };
  std::string flipped = bytes;
  // Flips one bit and keeps the length. The expected warning needs the middle byte to lie in a
  // value: a changed array length could be reported as cut short instead, so altering content()
  // can upset this case.
  flipped[bytes.size() / 2] ^= 0x10;
  std::string badMagic = bytes;
  badMagic[0] = 'X';
  // Cutting 40 bytes removes the 32 of the checksum and the last 8 of the content. The 20 bytes of
  // the next case hold the magic but not the whole key, so they fail the size test.
  const Case cases[] = {
      {"other inputs", bytes, &other, "was made for other inputs"},
      {"a flipped byte", flipped, &key, "damaged (its checksum does not match)"},
      {"cut short", bytes.substr(0, bytes.size() - 40), &key, "damaged"},
      {"no header", bytes.substr(0, 20), &key, "damaged (no valid header)"},
      {"another format", badMagic, &key, "damaged (no valid header)"},
  };
  for (const Case& c : cases) {
    write("data.dat.jmax3.basis", c.bytes);
    OmegaPiBasisCacheContent got;
    // Starts as true, so that false can only come from load.
    bool loaded = true;
    const std::string log = capturedStdout([&] { loaded = OmegaPiBasisCache::load(file, *c.key, got); });
    EXPECT_FALSE(loaded) << c.what;
    EXPECT_NE(log.find("WARN: "), std::string::npos) << c.what;
    EXPECT_NE(log.find(c.warning), std::string::npos) << c.what << ": " << log;
    EXPECT_NE(log.find("built anew"), std::string::npos) << c.what;
    // Holds on both ways out: a bad header or key returns before any field is read, and later
    // failures reset the content.
    EXPECT_EQ(got.nData, 0u) << c.what;
  }
  // No cache at all: nothing to say.
  std::remove(file.c_str());
  // A missing file is the normal state before a first fit, so load must return false without
  // printing anything.
  OmegaPiBasisCacheContent got;
  EXPECT_EQ(capturedStdout([&] { EXPECT_FALSE(OmegaPiBasisCache::load(file, key, got)); }), "");
}

TEST_F(CacheFiles, ACacheThatCannotBeWrittenIsAWarning) {
  // A folder that is not there (a read-only one would not stop root).
  const std::string folder = dir + "/not-there";
  bool saved = true;
  // Opening a file does not create its folder, so save fails at its temporary file. keyNow still
  // succeeds, which leaves the write as the cause.
  const std::string log =
      capturedStdout([&] { saved = OmegaPiBasisCache::save(folder + "/x.basis", keyNow(), content()); });
  EXPECT_FALSE(saved);
  EXPECT_NE(log.find("WARN: "), std::string::npos);
  EXPECT_NE(log.find("cannot be written; the fit goes on without it"), std::string::npos) << log;
}

// Something other than a regular file at the cache's name: a FIFO (which
// an open for reading would wait on for good), a device, a folder.  Each is
// a WARN, the basis is built anew, and the thing is left as it is.
TEST_F(CacheFiles, AnythingButARegularFileIsNeitherReadNorReplaced) {
  const OmegaPiBasisCache::Key key = keyNow();
  const std::string fifo = dir + "/fifo.basis", device = dir + "/device.basis", folder = dir + "/folder.basis";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const std::string& file : {fifo, device, folder}) {
    auto loading = std::async(std::launch::async, [&] {
      OmegaPiBasisCacheContent got;
      bool loaded = true;
      const std::string log = capturedStdout([&] { loaded = OmegaPiBasisCache::load(file, key, got); });
      return std::make_pair(loaded, log);
    });
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Release the blocked reader so that the test can end.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << file << ": the load waits";
    }
    const auto loaded = loading.get();
    EXPECT_FALSE(loaded.first) << file;
    EXPECT_NE(loaded.second.find("WARN: "), std::string::npos) << file;
    EXPECT_NE(loaded.second.find("is not a regular file: the basis is built anew"), std::string::npos)
        << loaded.second;
    bool saved = true;
    const std::string log = capturedStdout([&] { saved = OmegaPiBasisCache::save(file, key, content()); });
    EXPECT_FALSE(saved) << file;
    EXPECT_NE(log.find("is not written: that name is taken by something other than a regular file"),
              std::string::npos)
        << log;
  }
  struct stat st;
  EXPECT_TRUE(::stat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  EXPECT_TRUE(::lstat(device.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  EXPECT_TRUE(::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// Links planted where a temporary file of a predictable name would be
// (<cache>.tmp<pid>, for this and the next process ids) are never written
// through: their targets stay as they are, and the cache is a file of its own.
TEST_F(CacheFiles, TheTemporaryFileIsNeverALinkPlantedBeforehand) {
  const std::string file = dir + "/planted.basis", victim = write("victim.txt", "precious\n");
  for (pid_t p = getpid(); p < getpid() + 8; ++p)
    ASSERT_EQ(symlink(victim.c_str(), (file + ".tmp" + std::to_string(p)).c_str()), 0);
  const OmegaPiBasisCache::Key key = keyNow();
  bool saved = false;
  capturedStdout([&] { saved = OmegaPiBasisCache::save(file, key, content()); });
  EXPECT_TRUE(saved);
  std::ifstream in(victim);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "precious\n");
  struct stat st;
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  OmegaPiBasisCacheContent got;
  EXPECT_TRUE(OmegaPiBasisCache::load(file, key, got));
  EXPECT_EQ(got.arrays.dataLanes, content().arrays.dataLanes);
}

TEST_F(CacheFiles, AnUnreadableInputGivesNoKey) {
  OmegaPiBasisCache::Key k;
  bool keyed = true;
  // The data file is the first one hashed, so key gives up there, before the MC file and the table
  // are read, and k is left unset.
  const std::string log =
      capturedStdout([&] { keyed = OmegaPiBasisCache::key(dir + "/missing.dat", mc, table, 3, 600, k); });
  EXPECT_FALSE(keyed);
  EXPECT_NE(log.find("the basis cache is not used"), std::string::npos) << log;
}
