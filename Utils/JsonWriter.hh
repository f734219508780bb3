#ifndef UTILS_JSONWRITER_HH
#define UTILS_JSONWRITER_HH

// Every JSON file the programs write goes through here: the values are
// built as nlohmann::ordered_json (which escapes strings and prints numbers
// so that they read back exactly), laid out for a reader: a list or record of
// plain values on one line, anything nested one entry per line.  Numbers
// that are not finite become null.

#include <nlohmann/json.hpp>

#include <string>

namespace jsonio {

using Json = nlohmann::ordered_json;

// A finite number, or null.
Json number(double x);

std::string format(const Json& value);

// Writes text to a unique temporary file in the folder of path and renames it
// to path only when it is complete, so that a reader never sees a half
// written file and a failed write leaves an older file untouched.  False,
// with the reason in error, when the file cannot be written.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error);

// A new, unique, empty file in the folder of path (".<name>.XXXXXX"),
// readable like a file made by ofstream: its descriptor, with its name in
// temporary; -1 with the reason in error when it cannot be made.
int createFileBeside(const std::string& path, std::string& temporary, std::string& error);

}  // namespace jsonio

#endif
