// Writing objects to and reading them from memory in the three archive
// kinds.  Reading never copies the bytes; every failure (an archive that is
// cut short, of a different kind, or of unknown content) throws a
// std::exception, usually boost::archive::archive_exception.
#ifndef GARCHIVET_HPP_
#define GARCHIVET_HPP_

#include <cstddef>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>

#include "GEnums.hpp"
#include "GSerializationIncludes.hpp"
#include "GenevaExceptions.hpp"

namespace Gem {
namespace GenEvA {

/// A read-only stream buffer over bytes owned by someone else.
class GMemoryReadBuffer : public std::streambuf {
 public:
  GMemoryReadBuffer(const char* data, std::size_t size) {
    char* p = const_cast<char*>(data);  // never written through: get area only
    setg(p, p, p + size);
  }
};

inline bool isValidSerializationMode(int mode) {
  return mode == TEXTSERIALIZATION || mode == XMLSERIALIZATION || mode == BINARYSERIALIZATION;
}

/// obj (a class object or a pointer to one) under the element name name.
template <typename T>
std::string objectToArchive(const T& obj, const char* name, serializationMode mode) {
  std::ostringstream os(std::ios::out | std::ios::binary);
  switch (mode) {
    case TEXTSERIALIZATION: {
      boost::archive::text_oarchive oa(os);
      oa << boost::serialization::make_nvp(name, obj);
      break;
    }
    case XMLSERIALIZATION: {
      boost::archive::xml_oarchive oa(os);
      oa << boost::serialization::make_nvp(name, obj);
      break;
    }
    case BINARYSERIALIZATION: {
      boost::archive::binary_oarchive oa(os);
      oa << boost::serialization::make_nvp(name, obj);
      break;
    }
    default:
      throw geneva_error_condition("objectToArchive(): unknown serialization mode");
  }
  return os.str();
}

/// Reads obj (a class object or a pointer, then newly allocated) from the
/// size bytes at data.
template <typename T>
void objectFromArchive(T& obj, const char* name, const char* data, std::size_t size, serializationMode mode) {
  GMemoryReadBuffer buffer(data, size);
  std::istream is(&buffer);
  switch (mode) {
    case TEXTSERIALIZATION: {
      boost::archive::text_iarchive ia(is);
      ia >> boost::serialization::make_nvp(name, obj);
      break;
    }
    case XMLSERIALIZATION: {
      boost::archive::xml_iarchive ia(is);
      ia >> boost::serialization::make_nvp(name, obj);
      break;
    }
    case BINARYSERIALIZATION: {
      boost::archive::binary_iarchive ia(is);
      ia >> boost::serialization::make_nvp(name, obj);
      break;
    }
    default:
      throw geneva_error_condition("objectFromArchive(): unknown serialization mode");
  }
}

} // namespace GenEvA
} // namespace Gem

#endif
