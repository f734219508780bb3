/*
 * Lays out JSON values as indented text and puts text on disk by way of a temporary file. format()
 * starts the recursive write() at indent 0, which picks a layout for each value from what it
 * holds. writeFileAtomically() gets an open descriptor from createFileBeside(), then writes, syncs
 * and closes before it renames. The two halves share no state: a caller hands the formatted text
 * on itself.
 */
#include "Utils/JsonWriter.hh"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace jsonio {

Json number(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

namespace {

bool isPlain(const Json& v) { return !v.is_object() && !v.is_array(); }

bool allPlain(const Json& v) {
  for (const auto& item : v) {
    if (!isPlain(item)) return false;
  }
  return true;
}

std::string scalar(const Json& v) {
  if (v.is_number_float() && !std::isfinite(v.get<double>())) return "null";
  return v.dump();
}

void write(std::string& out, const Json& v, int indent) {
  if (isPlain(v)) {
    out += scalar(v);
    return;
  }
  const bool object = v.is_object();
  const char open = object ? '{' : '[', close = object ? '}' : ']';
  if (v.empty()) {
    out += open;
    out += close;
    return;
  }
  // Only direct children count: [2, 3] stays on one line, while [1, [2, 3]] puts 1 and [2, 3] on
  // lines of their own, indented by 2.
  if (allPlain(v)) {
    out += open;
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ", ";
      first = false;
      if (object) out += Json(it.key()).dump() + ": ";
      out += scalar(*it);
    }
    out += close;
    return;
  }
  const std::string pad(static_cast<size_t>(indent + 2), ' ');
  out += open;
  out += '\n';
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!first) out += ",\n";
    first = false;
    out += pad;
    if (object) out += Json(it.key()).dump() + ": ";
    write(out, *it, indent + 2);
  }
  out += '\n';
  out += std::string(static_cast<size_t>(indent), ' ');
  out += close;
}

}  // namespace

std::string format(const Json& value) {
  std::string out;
  write(out, value, 0);
  out += '\n';
  return out;
}

int createFileBeside(const std::string& path, std::string& temporary, std::string& error) {
  const size_t slash = path.find_last_of('/');
  // For "/x.json" the folder is empty, and the slash that opens the pattern still leads to the
  // root.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<char> name(folder.begin(), folder.end());
  const std::string pattern = "/." + base + ".XXXXXX";
  name.insert(name.end(), pattern.begin(), pattern.end());
  // mkstemp() replaces the X characters in place, so it needs a writable, terminated buffer.
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = "can not create a file in " + folder + ": " + std::strerror(errno);
    return -1;
  }
  // Readable like a file made by ofstream (mkstemp makes it private).
  const mode_t mask = umask(0);
  // umask() reads the mask only by replacing it, so the old one goes back at once; a mask of 022
  // gives the file mode 0644.
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) {
    // Taken before close() and remove(), which may change errno.
    error = std::strerror(errno);
    ::close(fd);
    std::remove(name.data());
    return -1;
  }
  temporary = name.data();
  return fd;
}

bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error) {
  std::string temporary;
  const int fd = createFileBeside(path, temporary, error);
  if (fd < 0) return false;
  const char* data = text.data();
  size_t left = text.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      // Interrupted before any byte was written: try again from the same position.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write() may take fewer bytes than asked, so the loop goes on with the rest.
    data += n;
    left -= static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (!ok) error = std::strerror(errno);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = std::strerror(errno);
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = std::strerror(errno);
  }
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

}  // namespace jsonio
