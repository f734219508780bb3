// The atomic file writer under the conditions a result file meets: two
// programs writing the same name at once, a reader in between, a name that
// cannot be written.
#include "Utils/JsonWriter.hh"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AtomicWrite : public testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/jsonWriterXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
  fs::path dir;
};

// Two processes replace the same file many times while this one reads it:
// every read sees one whole text, the last rename wins, and no temporary file
// is left behind (unique temporary names: neither writer truncates or renames
// the other's file).
TEST_F(AtomicWrite, ConcurrentWritersOfOneNameNeverMixTheirTexts) {
  const std::string path = (dir / "result.json").string();
  const std::string texts[2] = {std::string(200000, 'a') + "\n", std::string(100000, 'b') + "\n"};
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      std::string error;
      for (int i = 0; i < 200; ++i)
        if (!jsonio::writeFileAtomically(path, texts[w], error)) _exit(1);
      _exit(0);
    }
  }
  int reads = 0, mixed = 0;
  for (;;) {
    int status = 0;
    const bool running = waitpid(writers[0], &status, WNOHANG) == 0 || waitpid(writers[1], &status, WNOHANG) == 0;
    if (fs::exists(path)) {
      const std::string seen = readText(path);
      ++reads;
      if (seen != texts[0] && seen != texts[1] && !seen.empty()) ++mixed;
    }
    if (!running) break;
  }
  for (pid_t w : writers) {
    int status = 0;
    waitpid(w, &status, 0);
  }
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
  const std::string last = readText(path);
  EXPECT_TRUE(last == texts[0] || last == texts[1]);
  EXPECT_EQ(entries(), 1u) << "no temporary file left";
}

TEST_F(AtomicWrite, AFailedWriteLeavesTheOlderFileAndNoTemporary) {
  const fs::path older = dir / "older.json";
  std::ofstream(older) << "older";
  fs::create_directory(dir / "folder.json");
  struct Case {
    const char* name;
    fs::path path;
  };
  const Case cases[] = {{"nameIsAFolder", dir / "folder.json"}, {"missingFolder", dir / "missing" / "x.json"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(jsonio::writeFileAtomically(c.path.string(), "{}\n", error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(readText(older), "older");
  EXPECT_EQ(entries(), 2u);
}

}  // namespace
