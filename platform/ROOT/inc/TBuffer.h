// Output buffer of ROOT's streamed form: big-endian values, byte counts and
// class tags.  Only writing is supported.
#ifndef ROOTIO_TBuffer_h
#define ROOTIO_TBuffer_h

#include "RtypesCore.h"

#include <map>
#include <string>
#include <vector>

class TBuffer {
public:
   // Class tags refer to buffer positions counted from the first byte of the
   // record's key; tagOrigin is that key's length.
   explicit TBuffer(Int_t tagOrigin = 0) : fTagOrigin(tagOrigin) {}

   void WriteBool(Bool_t b) { WriteUChar(b ? 1 : 0); }
   void WriteChar(Char_t c) { fData.push_back(c); }
   void WriteUChar(UChar_t c) { fData.push_back(static_cast<char>(c)); }
   void WriteShort(Short_t v) { WriteBigEndian(static_cast<uint16_t>(v), 2); }
   void WriteUShort(UShort_t v) { WriteBigEndian(v, 2); }
   void WriteInt(Int_t v) { WriteBigEndian(static_cast<uint32_t>(v), 4); }
   void WriteUInt(UInt_t v) { WriteBigEndian(v, 4); }
   void WriteLong64(Long64_t v) { WriteBigEndian(static_cast<uint64_t>(v), 8); }
   void WriteFloat(Float_t v);
   void WriteDouble(Double_t v);
   void WriteFastArray(const Float_t* v, Int_t n);
   void WriteFastArray(const Double_t* v, Int_t n);
   void WriteFastArray(const Char_t* c, Int_t n);

   // TString: one length byte (or 255 and a 4-byte length), no terminator.
   void WriteTString(const std::string& s);
   // Class names inside class tags: bytes and a terminating zero.
   void WriteCString(const std::string& s);

   // Writes a byte-count placeholder (if useBcnt) and the version; returns
   // the placeholder's position for SetByteCount.
   UInt_t WriteVersion(Version_t version, Bool_t useBcnt = kTRUE);
   // Fills the placeholder at cntpos with the number of bytes after it.
   void SetByteCount(UInt_t cntpos);

   // Starts a non-null object pointer: byte-count placeholder, then the class
   // tag (the name on the class's first use in this buffer, later a reference
   // to that first use).  Close it with SetByteCount on the returned position.
   UInt_t WriteObjectSlot(const std::string& className);
   void WriteNullPointer() { WriteUInt(0); }

   Int_t Length() const { return static_cast<Int_t>(fData.size()); }
   const std::vector<char>& Data() const { return fData; }

   static constexpr UInt_t kByteCountMask = 0x40000000;
   static constexpr UInt_t kNewClassTag = 0xFFFFFFFF;
   static constexpr UInt_t kClassMask = 0x80000000;
   static constexpr UInt_t kMapOffset = 2;

private:
   void WriteBigEndian(uint64_t v, int nbytes);

   std::vector<char> fData;
   Int_t fTagOrigin;
   std::map<std::string, UInt_t> fClassTags;
};

#endif
