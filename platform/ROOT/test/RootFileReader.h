// A small, strict reader of ROOT files for the tests: it decodes the
// containers (header, directory, keys, free segments), the streamer
// descriptions, and any object through the descriptions stored in the file
// itself, checking every byte count on the way.  Malformed input throws
// std::runtime_error.
#ifndef ROOTIO_TEST_RootFileReader_h
#define ROOTIO_TEST_RootFileReader_h

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rootread {

struct Header {
   std::string magic;
   int version = 0, begin = 0;
   int64_t end = 0, seekFree = 0;
   int nbytesFree = 0, nfree = 0, nbytesName = 0, units = 0, compress = 0;
   int64_t seekInfo = 0;
   int nbytesInfo = 0;
   int uuidVersion = 0;
   std::array<unsigned char, 16> uuid{};
};

struct Key {
   int nbytes = 0;
   int version = 0;
   int objlen = 0;
   uint32_t datime = 0;
   int keylen = 0;
   int cycle = 0;
   int64_t seekKey = 0, seekPdir = 0;
   std::string className, name, title;
   std::vector<char> bytes;  // the key header as stored
};

struct Directory {
   int version = 0;
   uint32_t datimeC = 0, datimeM = 0;
   int nbytesKeys = 0, nbytesName = 0;
   int64_t seekDir = 0, seekParent = 0, seekKeys = 0;
   int uuidVersion = 0;
   std::array<unsigned char, 16> uuid{};
   std::string name, title;  // the TNamed part before the block
};

struct Element {
   std::string elementClass;
   int elementVersion = 0;
   std::string name, title;
   int type = 0, size = 0, arrayLength = 0, arrayDim = 0;
   std::array<uint32_t, 5> maxIndex{};
   std::string typeName;
   int baseVersion = 0;
   int countVersion = 0;
   std::string countName, countClass;
};

struct StreamerInfo {
   int infoVersion = 0;
   std::string className;
   uint32_t checksum = 0;
   int classVersion = 0;
   std::vector<Element> elements;
};

struct Object;

struct Value {
   enum Kind { Null, Number, Text, Numbers, Nested, List } kind = Null;
   double number = 0;
   std::string text;
   std::vector<double> numbers;
   std::shared_ptr<Object> object;              // Nested
   std::vector<std::shared_ptr<Object>> items;  // List
};

struct Object {
   std::string className;
   int version = 0;
   // Members of the class and of all its bases, by member name; an array
   // base (TArrayF of TH1F) appears under the base's name.
   std::map<std::string, Value> members;
   // Every framed class met while decoding (the class itself and its bases).
   std::vector<std::pair<std::string, int>> classVersions;

   double number(const std::string& m) const;
   const std::string& text(const std::string& m) const;
   const std::vector<double>& numbers(const std::string& m) const;
   const Object& nested(const std::string& m) const;
};

class RootFile {
public:
   explicit RootFile(const std::string& path);

   const Header& header() const { return fHeader; }
   const Key& directoryKey() const { return fDirectoryKey; }
   const Directory& directory() const { return fDirectory; }
   // The object keys of the keys list, in its order.
   const std::vector<Key>& keys() const { return fKeys; }
   const Key& keysListKey() const { return fKeysListKey; }
   const Key& streamerInfoKey() const { return fStreamerInfoKey; }
   const Key& freeSegmentsKey() const { return fFreeKey; }
   // (first, last) of each free segment.
   const std::vector<std::pair<int64_t, int64_t>>& freeSegments() const { return fFree; }
   const std::vector<StreamerInfo>& streamerInfos() const { return fInfos; }
   const StreamerInfo* findInfo(const std::string& className) const;
   int64_t size() const { return static_cast<int64_t>(fBytes.size()); }

   // The key read at an offset of the file.
   Key keyAt(int64_t offset) const;
   bool isCompressed(const Key& key) const { return key.objlen > key.nbytes - key.keylen; }
   // The object's bytes after decompression.
   std::vector<char> objectBytes(const Key& key) const;
   // The object of a key, decoded through the file's streamer descriptions.
   Object readObject(const Key& key) const;

private:
   std::vector<char> fBytes;
   Header fHeader;
   Key fDirectoryKey, fKeysListKey, fStreamerInfoKey, fFreeKey;
   Directory fDirectory;
   std::vector<Key> fKeys;
   std::vector<std::pair<int64_t, int64_t>> fFree;
   std::vector<StreamerInfo> fInfos;
};

}  // namespace rootread

#endif
