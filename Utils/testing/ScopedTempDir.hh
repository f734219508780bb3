#ifndef UTILS_SCOPEDTEMPDIR_HH
#define UTILS_SCOPEDTEMPDIR_HH

// A fresh folder under the system's temporary directory, removed with all
// it holds when the test leaves its scope.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

class ScopedTempDir {
public:
  explicit ScopedTempDir(const std::string& prefix = "pwa-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    _path = pattern;
  }
  ~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return _path; }
  std::string file(const std::string& name) const { return _path + "/" + name; }

private:
  std::string _path;
};

// A fresh temporary folder that is also the working directory while the
// guard lives: for code that writes to "./".
class ScopedWorkingDir {
public:
  explicit ScopedWorkingDir(const std::string& prefix = "pwa-test")
      : _previous(std::filesystem::current_path()), _dir(prefix) {
    std::filesystem::current_path(_dir.path());
  }
  ~ScopedWorkingDir() {
    std::error_code ignored;
    std::filesystem::current_path(_previous, ignored);
  }
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

  std::filesystem::path dir() const { return _dir.path(); }

private:
  std::filesystem::path _previous;
  ScopedTempDir _dir;
};

#endif
