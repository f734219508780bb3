/*
 * Reads a ROOT file into plain structures and throws as soon as two statements in it disagree. The
 * RootFile constructor walks header, directory, keys list, free list and streamer infos in that
 * order, each found through offsets read before. readObject then unpacks a record and lets Decoder
 * follow the streamer infos to turn bytes into named values. Cursor does the bounds-checked
 * big-endian reading underneath, while TagMap resolves class names that a record spells out once
 * and later refers to by position.
 */
#include "RootFileReader.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

namespace rootread {
namespace {

// Marks a word as a byte count, with the length in the remaining bits: 0x4000001A announces 26
// bytes.
constexpr uint32_t kByteCountMask = 0x40000000;
// Announces that a class name follows as a zero-terminated string.
constexpr uint32_t kNewClassTag = 0xFFFFFFFF;
// Marks a tag that refers back to a class name already given in the same record.
constexpr uint32_t kClassMask = 0x80000000;
constexpr uint32_t kIsReferenced = 0x10;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// Holds a reference to the bytes, so the vector must outlive the cursor. seek checks nothing; a
// bad position shows up at the next read.
class Cursor {
public:
   Cursor(const std::vector<char>& bytes, size_t pos = 0, size_t end = std::string::npos)
      : fBytes(bytes), fPos(pos), fEnd(std::min(end, bytes.size()))
   {
   }
   size_t pos() const { return fPos; }
   void seek(size_t p) { fPos = p; }
   bool atEnd() const { return fPos >= fEnd; }

   // Most significant byte first: 01 02 gives 258. The cast to unsigned char keeps bytes above 127
   // from being sign-extended into the higher bits.
   uint64_t unsignedBE(int n)
   {
      need(n);
      uint64_t v = 0;
      for (int i = 0; i < n; ++i)
         v = (v << 8) | static_cast<unsigned char>(fBytes[fPos++]);
      return v;
   }
   uint8_t u8() { return static_cast<uint8_t>(unsignedBE(1)); }
   int16_t i16() { return static_cast<int16_t>(unsignedBE(2)); }
   uint16_t u16() { return static_cast<uint16_t>(unsignedBE(2)); }
   int32_t i32() { return static_cast<int32_t>(unsignedBE(4)); }
   uint32_t u32() { return static_cast<uint32_t>(unsignedBE(4)); }
   int64_t i64() { return static_cast<int64_t>(unsignedBE(8)); }
   float f32()
   {
      const uint32_t bits = u32();
      float f;
      // Copies the bit pattern; a cast of the value would convert the number instead.
      std::memcpy(&f, &bits, 4);
      return f;
   }
   double f64()
   {
      const uint64_t bits = unsignedBE(8);
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
   }
   std::string tstring()
   {
      int64_t n = u8();
      // Lengths up to 254 fit in the first byte, and 255 says that a 32-bit length follows. A
      // string of 300 characters starts with FF 00 00 01 2C.
      if (n == 255) n = i32();
      if (n < 0) Fail("negative string length");
      need(n);
      std::string s(fBytes.data() + fPos, n);
      fPos += n;
      return s;
   }
   std::string cstring()
   {
      std::string s;
      // The terminator is consumed but not stored. If it is missing, u8 fails at the end of the
      // buffer.
      for (char c = static_cast<char>(u8()); c != '\0'; c = static_cast<char>(u8()))
         s.push_back(c);
      return s;
   }
   std::array<unsigned char, 16> uuid()
   {
      std::array<unsigned char, 16> id{};
      for (auto& b : id)
         b = u8();
      return id;
   }

private:
   void need(int64_t n) const
   {
      // The sign is tested first because the sum is unsigned, where a negative n would wrap
      // around.
      if (n < 0 || fPos + n > fEnd) Fail("read beyond the end of the buffer at " + std::to_string(fPos));
   }
   const std::vector<char>& fBytes;
   size_t fPos, fEnd;
};

struct Framing {
   size_t end;   // first byte after the object
   int version;
};

// A byte count word (required) and a version.
Framing ReadFramed(Cursor& c, const std::string& what)
{
   // The count covers what follows the word itself, version included. A word 0x40000014 at
   // position 100 makes the object end at 100 + 4 + 20 = 124.
   const size_t start = c.pos();
   const uint32_t word = c.u32();
   if (!(word & kByteCountMask)) Fail(what + ": missing byte count at " + std::to_string(start));
   const size_t end = start + 4 + (word & ~kByteCountMask);
   return {end, c.i16()};
}

// Catches decoding that stops too early as well as decoding that runs too far, close to the object
// where it went wrong.
void ExpectEnd(const Cursor& c, const Framing& f, const std::string& what)
{
   if (c.pos() != f.end)
      Fail(what + ": byte count says the object ends at " + std::to_string(f.end) + ", decoding ended at " +
           std::to_string(c.pos()));
}

// TObject has a bare version and no byte count, so its end cannot be checked here. Its fields go
// straight into obj, beside those of the derived class.
void ReadTObject(Cursor& c, Object& obj)
{
   const int version = c.i16();
   obj.classVersions.emplace_back("TObject", version);
   obj.members["fUniqueID"].kind = Value::Number;
   obj.members["fUniqueID"].number = c.u32();
   const uint32_t bits = c.u32();
   obj.members["fBits"].kind = Value::Number;
   obj.members["fBits"].number = bits;
   // Objects with this bit set carry two more bytes, which must be skipped to stay aligned.
   if (bits & kIsReferenced) c.u16();
}

Value Num(double v)
{
   Value x;
   x.kind = Value::Number;
   x.number = v;
   return x;
}

Value Str(std::string s)
{
   Value x;
   x.kind = Value::Text;
   x.text = std::move(s);
   return x;
}

// Class tags of one record: position of the tag word (from the key start) + 2.
struct TagMap {
   // Tags count from the start of the key, while cursors over object bytes start at 0, so the key
   // length has to be added. With keylen 60, a class named at position 4 is stored under 60 + 4 +
   // 2 = 66 and later referred to as 0x80000042.
   int keylen = 0;
   std::map<uint32_t, std::string> classes;

   // Reads the class tag of a non-null pointer slot.
   std::string readClass(Cursor& c)
   {
      const size_t tagPos = c.pos();
      const uint32_t tag = c.u32();
      if (tag == kNewClassTag) {
         std::string name = c.cstring();
         classes[static_cast<uint32_t>(keylen + tagPos + 2)] = name;
         return name;
      }
      // Without the class bit the word would point at an object read earlier, which this reader
      // does not resolve.
      if (!(tag & kClassMask)) Fail("object references are not supported (tag " + std::to_string(tag) + ")");
      auto it = classes.find(tag & ~kClassMask);
      if (it == classes.end()) Fail("class tag " + std::to_string(tag & ~kClassMask) + " points at no class");
      return it->second;
   }
};

// Reads one member description. The layers are a slot with its byte count, the class tag, the
// concrete element, TStreamerElement inside it and TNamed inside that; each layer with a byte
// count is checked when it closes.
Element ReadElement(Cursor& c, TagMap& tags)
{
   const size_t slotStart = c.pos();
   const uint32_t slotWord = c.u32();
   if (!(slotWord & kByteCountMask)) Fail("element slot without byte count");
   const size_t slotEnd = slotStart + 4 + (slotWord & ~kByteCountMask);
   Element e;
   e.elementClass = tags.readClass(c);
   const Framing outer = ReadFramed(c, e.elementClass);
   e.elementVersion = outer.version;
   const Framing base = ReadFramed(c, "TStreamerElement");
   // The fields below are hard-coded for this version, so another one must not be read with them.
   if (base.version != 4) Fail("TStreamerElement version " + std::to_string(base.version));
   const Framing named = ReadFramed(c, "TNamed");
   // The TObject part has to be read to move on, but its values are not needed.
   Object scratch;
   ReadTObject(c, scratch);
   e.name = c.tstring();
   e.title = c.tstring();
   ExpectEnd(c, named, "TNamed of element " + e.name);
   e.type = c.i32();
   e.size = c.i32();
   e.arrayLength = c.i32();
   e.arrayDim = c.i32();
   for (auto& m : e.maxIndex)
      m = c.u32();
   e.typeName = c.tstring();
   ExpectEnd(c, base, "TStreamerElement " + e.name);
   // What follows the common part depends on the element class. Classes not named here add no
   // fields, and if one did, the check of the outer byte count would fail.
   if (e.elementClass == "TStreamerBase") {
      e.baseVersion = c.i32();
   } else if (e.elementClass == "TStreamerBasicPointer" || e.elementClass == "TStreamerLoop") {
      e.countVersion = c.i32();
      e.countName = c.tstring();
      e.countClass = c.tstring();
   } else if (e.elementClass == "TStreamerSTL") {
      c.i32();
      c.i32();
   }
   ExpectEnd(c, outer, e.elementClass + " " + e.name);
   // The slot holds nothing after the object, so both byte counts must lead to the same place.
   if (c.pos() != slotEnd) Fail("element slot byte count of " + e.name);
   return e;
}

// Reads the description of one class: name, checksum, version and then the array of its elements.
// tags is shared with the elements because they refer to class names given earlier in the record.
StreamerInfo ReadStreamerInfo(Cursor& c, TagMap& tags)
{
   const size_t slotStart = c.pos();
   const uint32_t slotWord = c.u32();
   if (!(slotWord & kByteCountMask)) Fail("info slot without byte count");
   const size_t slotEnd = slotStart + 4 + (slotWord & ~kByteCountMask);
   const std::string cls = tags.readClass(c);
   if (cls != "TStreamerInfo") Fail("StreamerInfo list holds a " + cls);
   StreamerInfo info;
   const Framing outer = ReadFramed(c, "TStreamerInfo");
   info.infoVersion = outer.version;
   const Framing named = ReadFramed(c, "TNamed");
   Object scratch;
   ReadTObject(c, scratch);
   info.className = c.tstring();
   c.tstring();
   ExpectEnd(c, named, "TNamed of info");
   info.checksum = c.u32();
   info.classVersion = c.i32();
   const size_t arrStart = c.pos();
   const uint32_t arrWord = c.u32();
   // A null array pointer would be a zero word and is refused here as well.
   if (!(arrWord & kByteCountMask)) Fail("fElements of " + info.className + " is not an object slot");
   const size_t arrSlotEnd = arrStart + 4 + (arrWord & ~kByteCountMask);
   if (tags.readClass(c) != "TObjArray") Fail("fElements is not a TObjArray");
   const Framing arr = ReadFramed(c, "TObjArray");
   ReadTObject(c, scratch);
   c.tstring();
   // The element count comes after the array's own TObject part and name, and before the lower
   // bound.
   const int n = c.i32();
   c.i32();  // lower bound
   for (int i = 0; i < n; ++i)
      info.elements.push_back(ReadElement(c, tags));
   ExpectEnd(c, arr, "TObjArray of " + info.className);
   if (c.pos() != arrSlotEnd) Fail("fElements slot byte count of " + info.className);
   ExpectEnd(c, outer, "TStreamerInfo " + info.className);
   if (c.pos() != slotEnd) Fail("info slot byte count of " + info.className);
   return info;
}

bool IsArrayClass(const std::string& name)
{
   return name == "TArrayF" || name == "TArrayD" || name == "TArrayI" || name == "TArrayS" || name == "TArrayC";
}

std::vector<double> ReadArray(Cursor& c, const std::string& arrayClass)
{
   const int n = c.i32();
   // Must come before the vector is built, where a negative length would turn into a huge size.
   if (n < 0) Fail("negative array length");
   std::vector<double> v(n);
   // All these types fit a double without loss, so one vector type serves them all. The last
   // branch takes TArrayC, whose bytes are signed.
   for (double& x : v) {
      if (arrayClass == "TArrayF") x = c.f32();
      else if (arrayClass == "TArrayD") x = c.f64();
      else if (arrayClass == "TArrayI") x = c.i32();
      else if (arrayClass == "TArrayS") x = c.i16();
      else x = static_cast<int8_t>(c.u8());
   }
   return v;
}

// Decodes objects by the streamer descriptions of one file.
class Decoder {
public:
   // The tags belong to a single record, so a decoder must not be used again for another key.
   Decoder(const RootFile& file, int keylen) : fFile(file) { fTags.keylen = keylen; }

   // Reads an object that starts with its byte count and version, and checks that decoding used
   // exactly the stated bytes.
   std::shared_ptr<Object> framed(Cursor& c, const std::string& className)
   {
      auto obj = std::make_shared<Object>();
      obj->className = className;
      const Framing f = ReadFramed(c, className);
      obj->version = f.version;
      members(c, className, f.version, *obj);
      ExpectEnd(c, f, className);
      return obj;
   }

private:
   void members(Cursor& c, const std::string& className, int version, Object& obj)
   {
      obj.classVersions.emplace_back(className, version);
      // Containers are read by hand, as their items are objects of varying class and not a fixed
      // list of members.
      if (className == "TList" || className == "THashList" || className == "TObjArray") {
         list(c, className, obj);
         return;
      }
      const StreamerInfo* info = fFile.findInfo(className);
      if (!info) Fail("no streamer description of " + className);
      // The elements describe just one version of the class, and reading another with them would
      // misplace the fields.
      if (info->classVersion != version)
         Fail(className + " written with version " + std::to_string(version) + ", described with version " +
              std::to_string(info->classVersion));
      // Elements are taken in stored order, with base classes adding to the same obj. A member can
      // therefore look up values read before it.
      for (const Element& e : info->elements)
         element(c, e, obj);
   }

   void list(Cursor& c, const std::string& className, Object& obj)
   {
      ReadTObject(c, obj);
      obj.members["fName"] = Str(c.tstring());
      const int n = c.i32();
      // TObjArray stores a lower bound here, which the lists do not have.
      if (className == "TObjArray") c.i32();
      Value items;
      items.kind = Value::List;
      for (int i = 0; i < n; ++i) {
         items.items.push_back(pointer(c));
         // In the lists an option string follows each item, null items included. It uses the same
         // length rule as tstring and is skipped.
         if (className != "TObjArray") {
            int optlen = c.u8();
            if (optlen == 255) optlen = c.i32();
            for (int k = 0; k < optlen; ++k)
               c.u8();
         }
      }
      obj.members["items"] = items;
   }

   std::shared_ptr<Object> pointer(Cursor& c)
   {
      const size_t start = c.pos();
      const uint32_t word = c.u32();
      // A null pointer is this one zero word, with neither tag nor object behind it.
      if (word == 0) return nullptr;
      if (!(word & kByteCountMask)) Fail("object slot without byte count at " + std::to_string(start));
      const size_t end = start + 4 + (word & ~kByteCountMask);
      const std::string cls = fTags.readClass(c);
      auto obj = framed(c, cls);
      // The slot closes with the object it holds, so the position must agree with both byte
      // counts.
      if (c.pos() != end) Fail("slot byte count of " + cls);
      return obj;
   }

   void element(Cursor& c, const Element& e, Object& obj)
   {
      // The type code decides how many bytes are read, so codes that share a line must have the
      // same width in the file. Numbers are all kept as double.
      switch (e.type) {
      case 0:  // base class
         // Array bases have neither byte count nor version, so they cannot go through nestedBase.
         // Their values are stored under the class name, for example "TArrayF".
         if (IsArrayClass(e.name)) {
            Value v;
            v.kind = Value::Numbers;
            v.numbers = ReadArray(c, e.name);
            obj.members[e.name] = v;
         } else {
            nestedBase(c, e.name, obj);
         }
         return;
      case 66: ReadTObject(c, obj); return;
      case 67: nestedBase(c, "TNamed", obj); return;
      case 1: obj.members[e.name] = Num(static_cast<int8_t>(c.u8())); return;
      case 2: obj.members[e.name] = Num(c.i16()); return;
      case 3:
      case 6: obj.members[e.name] = Num(c.i32()); return;
      // Values beyond 2^53 are rounded when they become a double.
      case 4: obj.members[e.name] = Num(static_cast<double>(c.i64())); return;
      case 5: obj.members[e.name] = Num(c.f32()); return;
      case 8: obj.members[e.name] = Num(c.f64()); return;
      case 11:
      case 18: obj.members[e.name] = Num(c.u8()); return;
      case 12: obj.members[e.name] = Num(c.u16()); return;
      case 13:
      case 15: obj.members[e.name] = Num(c.u32()); return;
      case 48: {  // counted array of doubles: presence byte, then the values
         Value v;
         v.kind = Value::Numbers;
         if (c.u8()) {
            // The counter must already have been decoded, as with fBufferSize, which TH1::Streamer
            // writes before the buffer. Counters in a base class are found too, since bases share
            // obj.
            const int n = static_cast<int>(obj.number(e.countName));
            for (int i = 0; i < n; ++i)
               v.numbers.push_back(c.f64());
         }
         obj.members[e.name] = v;
         return;
      }
      case 61: nestedMember(c, e.name, e.typeName, obj); return;
      case 62:
         if (IsArrayClass(e.typeName)) {
            Value v;
            v.kind = Value::Numbers;
            v.numbers = ReadArray(c, e.typeName);
            obj.members[e.name] = v;
         } else {
            nestedMember(c, e.name, e.typeName, obj);
         }
         return;
      case 63: {  // pointer never null: the object in place
         std::string cls = e.typeName;
         // The type name is that of a pointer, so "TList*" must become "TList" to find its class.
         // No tag precedes the object, which is why the class has to come from the description.
         if (!cls.empty() && cls.back() == '*') cls.pop_back();
         nestedMember(c, e.name, cls, obj);
         return;
      }
      case 64: {
         Value v;
         v.object = pointer(c);
         // A null pointer gets its own kind, so Object::nested fails on it with a message and does
         // not dereference it.
         v.kind = v.object ? Value::Nested : Value::Null;
         obj.members[e.name] = v;
         return;
      }
      case 65: obj.members[e.name] = Str(c.tstring()); return;
      // The size of an unknown type is not known, so skipping it would misread all that follows.
      default: Fail("element type " + std::to_string(e.type) + " of " + e.name + " is not supported");
      }
   }

   // Bases have a byte count and version of their own, but their members land in the object of the
   // derived class.
   void nestedBase(Cursor& c, const std::string& cls, Object& obj)
   {
      const Framing f = ReadFramed(c, cls);
      members(c, cls, f.version, obj);
      ExpectEnd(c, f, "base " + cls);
   }

   // Unlike a base, a member object gets its own Object, so equal member names such as fName do
   // not collide.
   void nestedMember(Cursor& c, const std::string& name, const std::string& cls, Object& obj)
   {
      Value v;
      v.kind = Value::Nested;
      v.object = framed(c, cls);
      obj.members[name] = v;
   }

   const RootFile& fFile;
   TagMap fTags;
};

// Reads a key header, either in front of its record or as a copy inside the keys list. The cursor
// is left on the byte after the header.
Key ReadKey(Cursor& c)
{
   const size_t start = c.pos();
   Key k;
   k.nbytes = c.i32();
   k.version = c.i16();
   k.objlen = c.i32();
   k.datime = c.u32();
   k.keylen = c.i16();
   k.cycle = c.i16();
   // A version above 1000 marks a key whose two offsets take 8 bytes instead of 4.
   const bool big = k.version > 1000;
   k.seekKey = big ? c.i64() : c.i32();
   k.seekPdir = big ? c.i64() : c.i32();
   k.className = c.tstring();
   k.name = c.tstring();
   k.title = c.tstring();
   // The stated length serves elsewhere to find the object data and to resolve class tags, so a
   // wrong one must not get through.
   if (c.pos() - start != static_cast<size_t>(k.keylen))
      Fail("key " + k.name + ": fKeylen " + std::to_string(k.keylen) + " but header is " +
           std::to_string(c.pos() - start) + " bytes");
   return k;
}

}  // namespace

// A missing member and one of another kind both throw, so callers do not mistake either for 0.
double Object::number(const std::string& m) const
{
   auto it = members.find(m);
   if (it == members.end() || it->second.kind != Value::Number) Fail(className + " has no number " + m);
   return it->second.number;
}

const std::string& Object::text(const std::string& m) const
{
   auto it = members.find(m);
   if (it == members.end() || it->second.kind != Value::Text) Fail(className + " has no string " + m);
   return it->second.text;
}

const std::vector<double>& Object::numbers(const std::string& m) const
{
   auto it = members.find(m);
   if (it == members.end() || it->second.kind != Value::Numbers) Fail(className + " has no array " + m);
   return it->second.numbers;
}

const Object& Object::nested(const std::string& m) const
{
   auto it = members.find(m);
   if (it == members.end() || it->second.kind != Value::Nested) Fail(className + " has no object " + m);
   // The Nested kind is set together with an object, so the pointer is not null here.
   return *it->second.object;
}

RootFile::RootFile(const std::string& path)
{
   std::ifstream in(path, std::ios::binary);
   if (!in) Fail("cannot open " + path);
   fBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());

   Cursor h(fBytes);
   // Taking at most the bytes present lets a file shorter than four bytes fail on the magic
   // comparison below.
   fHeader.magic = std::string(fBytes.data(), std::min<size_t>(4, fBytes.size()));
   h.seek(4);
   if (fHeader.magic != "root") Fail(path + " is not a ROOT file");
   fHeader.version = h.i32();
   // Files with 64-bit offsets show it by adding 1000000 to their version. It widens only the
   // offsets, while byte counts stay at 4 bytes.
   const bool big = fHeader.version >= 1000000;
   fHeader.begin = h.i32();
   fHeader.end = big ? h.i64() : h.i32();
   fHeader.seekFree = big ? h.i64() : h.i32();
   fHeader.nbytesFree = h.i32();
   fHeader.nfree = h.i32();
   fHeader.nbytesName = h.i32();
   fHeader.units = h.u8();
   fHeader.compress = h.i32();
   fHeader.seekInfo = big ? h.i64() : h.i32();
   fHeader.nbytesInfo = h.i32();
   fHeader.uuidVersion = h.u16();
   fHeader.uuid = h.uuid();
   // A truncated file, or one with extra bytes at its end, is caught here before any offset is
   // followed.
   if (fHeader.end != size()) Fail("fEND " + std::to_string(fHeader.end) + " differs from the file size");

   fDirectoryKey = keyAt(fHeader.begin);
   // The directory's data starts right after its key header, with the name and title ahead of the
   // directory fields.
   Cursor d(fBytes, fHeader.begin + fDirectoryKey.keylen);
   fDirectory.name = d.tstring();
   fDirectory.title = d.tstring();
   // fNbytesName counts from the start of the key: a header of 50 bytes and strings taking 20 with
   // their length bytes must give 70.
   if (static_cast<int>(d.pos() - fHeader.begin) != fHeader.nbytesName) Fail("fNbytesName does not match");
   fDirectory.version = d.i16();
   // The directory has its own marker for wide offsets, independent of the one in the file header.
   const bool bigDir = fDirectory.version > 1000;
   fDirectory.datimeC = d.u32();
   fDirectory.datimeM = d.u32();
   fDirectory.nbytesKeys = d.i32();
   fDirectory.nbytesName = d.i32();
   fDirectory.seekDir = bigDir ? d.i64() : d.i32();
   fDirectory.seekParent = bigDir ? d.i64() : d.i32();
   fDirectory.seekKeys = bigDir ? d.i64() : d.i32();
   fDirectory.uuidVersion = d.u16();
   fDirectory.uuid = d.uuid();

   fKeysListKey = keyAt(fDirectory.seekKeys);
   if (fKeysListKey.nbytes != fDirectory.nbytesKeys) Fail("fNbytesKeys does not match the keys list");
   // kl refers to this vector, so it must stay alive through the loop.
   const std::vector<char> keyList = objectBytes(fKeysListKey);
   Cursor kl(keyList);
   const int nkeys = kl.i32();
   for (int i = 0; i < nkeys; ++i) {
      const size_t start = kl.pos();
      Key k = ReadKey(kl);
      // The raw header bytes are kept beside the decoded fields, taken from the list and not from
      // the key in front of the record.
      k.bytes.assign(keyList.begin() + start, keyList.begin() + kl.pos());
      fKeys.push_back(k);
   }
   if (!kl.atEnd()) Fail("bytes after the last key of the keys list");

   fFreeKey = keyAt(fHeader.seekFree);
   if (fFreeKey.nbytes != fHeader.nbytesFree) Fail("fNbytesFree does not match");
   const std::vector<char> freeBytes = objectBytes(fFreeKey);
   Cursor fr(freeBytes);
   // The free list has no count, so it is read until its bytes run out. Each segment has its own
   // version, which sets the width of its two bounds.
   while (!fr.atEnd()) {
      const int v = fr.i16();
      const int64_t first = v > 1000 ? fr.i64() : fr.i32();
      const int64_t last = v > 1000 ? fr.i64() : fr.i32();
      fFree.emplace_back(first, last);
   }

   fStreamerInfoKey = keyAt(fHeader.seekInfo);
   if (fStreamerInfoKey.nbytes != fHeader.nbytesInfo) Fail("fNbytesInfo does not match");
   const std::vector<char> infoBytes = objectBytes(fStreamerInfoKey);
   Cursor si(infoBytes);
   TagMap tags;
   // Must be set before the first tag is read, since positions are stored with it added.
   tags.keylen = fStreamerInfoKey.keylen;
   const Framing list = ReadFramed(si, "TList");
   Object scratch;
   ReadTObject(si, scratch);
   si.tstring();
   const int ninfos = si.i32();
   for (int i = 0; i < ninfos; ++i) {
      // Besides TStreamerInfo, ROOT lists schema-evolution rules (TList of
      // TObjString); only the infos are kept.
      const size_t here = si.pos();
      const uint32_t word = si.u32();
      const size_t slotEnd = here + 4 + (word & ~kByteCountMask);
      // The class is looked up ahead of time without using anything up, because ReadStreamerInfo
      // expects to start at the slot's byte count.
      const size_t tagPos = si.pos();
      const uint32_t tag = si.u32();
      si.seek(tagPos);
      std::string cls;
      if (tag == kNewClassTag) {
         si.u32();
         cls = si.cstring();
         si.seek(tagPos);
      } else {
         // An unknown tag gives an empty name, so the entry is skipped.
         cls = tags.classes.count(tag & ~kClassMask) ? tags.classes[tag & ~kClassMask] : "";
      }
      si.seek(here);
      if (cls == "TStreamerInfo") {
         fInfos.push_back(ReadStreamerInfo(si, tags));
      } else {
         // The name must be recorded even for a skipped entry, since a later tag may refer to this
         // position. ReadStreamerInfo does the same through readClass.
         if (tag == kNewClassTag) tags.classes[static_cast<uint32_t>(tags.keylen + tagPos + 2)] = cls;
         si.seek(slotEnd);
      }
      // The list stores an option string after each entry, which lies outside the slot's byte
      // count.
      const int optlen = si.u8();
      for (int k = 0; k < optlen; ++k)
         si.u8();
   }
   ExpectEnd(si, list, "StreamerInfo list");
}

// Returns null if the class is not described. The pointer leads into fInfos and is valid only as
// long as this RootFile.
const StreamerInfo* RootFile::findInfo(const std::string& className) const
{
   for (const StreamerInfo& info : fInfos)
      if (info.className == className) return &info;
   return nullptr;
}

// Reads the key in front of a record and checks that it names its own offset and that the record
// ends within the file.
Key RootFile::keyAt(int64_t offset) const
{
   if (offset < 0 || offset >= size()) Fail("key offset " + std::to_string(offset) + " outside the file");
   Cursor c(fBytes, offset);
   Key k = ReadKey(c);
   k.bytes.assign(fBytes.begin() + offset, fBytes.begin() + offset + k.keylen);
   if (k.seekKey != offset) Fail("key " + k.name + " at " + std::to_string(offset) + " points at " +
                                 std::to_string(k.seekKey));
   if (offset + k.nbytes > size()) Fail("record " + k.name + " runs past the end of the file");
   return k;
}

std::vector<char> RootFile::objectBytes(const Key& key) const
{
   // Object data follows the key header, so the bytes stored for it are nbytes - keylen, while
   // objlen is the length after unpacking.
   const size_t data = key.seekKey + key.keylen;
   const size_t stored = key.nbytes - key.keylen;
   if (!isCompressed(key))
      return std::vector<char>(fBytes.begin() + data, fBytes.begin() + data + key.objlen);
   std::vector<char> out;
   size_t pos = data;
   // A record may consist of several blocks, since a block's 3-byte size fields allow at most
   // 16777215 bytes.
   while (out.size() < static_cast<size_t>(key.objlen)) {
      // Each block starts with 9 bytes: two letters, a method byte and two sizes of 3 bytes.
      if (pos + 9 > data + stored) Fail("compressed record " + key.name + " ends inside a block header");
      const auto* p = reinterpret_cast<const unsigned char*>(fBytes.data() + pos);
      if (p[0] != 'Z' || p[1] != 'L' || p[2] != 8) Fail("record " + key.name + ": not a zlib block");
      // The sizes have their lowest byte first, unlike the other numbers in the file: 10 01 00
      // means 16 + 256 = 272.
      const size_t csize = p[3] | p[4] << 8 | p[5] << 16;
      const size_t usize = p[6] | p[7] << 8 | p[8] << 16;
      if (pos + 9 + csize > data + stored) Fail("record " + key.name + ": block runs past the record");
      std::vector<char> block(usize);
      uLongf got = usize;
      // got goes in as the room available and comes out as the length produced, so a block that
      // unpacks to fewer bytes is noticed too.
      if (uncompress(reinterpret_cast<Bytef*>(block.data()), &got, p + 9, csize) != Z_OK || got != usize)
         Fail("record " + key.name + ": zlib stream does not inflate to its stated size");
      out.insert(out.end(), block.begin(), block.end());
      pos += 9 + csize;
   }
   // The loop stops once enough bytes are out, so an overshoot or unread stored bytes show up only
   // here.
   if (out.size() != static_cast<size_t>(key.objlen) || pos != data + stored)
      Fail("record " + key.name + ": blocks do not add up to fObjlen / fNbytes");
   return out;
}

Object RootFile::readObject(const Key& key) const
{
   const std::vector<char> bytes = objectBytes(key);
   Cursor c(bytes);
   // Tag positions in the unpacked bytes still count from the start of the key, hence the key
   // length.
   Decoder decoder(*this, key.keylen);
   auto obj = decoder.framed(c, key.className);
   // The byte count of the object was checked in framed; this makes sure that the record holds
   // nothing after it.
   if (!c.atEnd()) Fail("bytes left after object " + key.name);
   return *obj;
}

}  // namespace rootread
