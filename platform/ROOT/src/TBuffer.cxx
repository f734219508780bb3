/*
 * Builds a record in memory as big-endian bytes appended to fData. WriteVersion and
 * WriteObjectSlot leave a zero word for a byte count and return its position; the caller writes
 * the contents and then passes that position to SetByteCount, which patches the word.
 */
#include "TBuffer.h"

#include <cstring>

void TBuffer::WriteBigEndian(uint64_t v, int nbytes)
{
   for (int i = nbytes - 1; i >= 0; --i)
      fData.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void TBuffer::WriteFloat(Float_t v)
{
   uint32_t bits;
   std::memcpy(&bits, &v, sizeof bits);
   WriteBigEndian(bits, 4);
}

void TBuffer::WriteDouble(Double_t v)
{
   uint64_t bits;
   std::memcpy(&bits, &v, sizeof bits);
   WriteBigEndian(bits, 8);
}

void TBuffer::WriteFastArray(const Float_t* v, Int_t n)
{
   for (Int_t i = 0; i < n; ++i)
      WriteFloat(v[i]);
}

void TBuffer::WriteFastArray(const Double_t* v, Int_t n)
{
   for (Int_t i = 0; i < n; ++i)
      WriteDouble(v[i]);
}

void TBuffer::WriteFastArray(const Char_t* c, Int_t n)
{
   fData.insert(fData.end(), c, c + n);
}

void TBuffer::WriteTString(const std::string& s)
{
   // 255 is the marker for a long string, so a 255-character string already takes the five-byte
   // length form.
   if (s.size() < 255) {
      WriteUChar(static_cast<UChar_t>(s.size()));
   } else {
      WriteUChar(255);
      WriteInt(static_cast<Int_t>(s.size()));
   }
   fData.insert(fData.end(), s.begin(), s.end());
}

void TBuffer::WriteCString(const std::string& s)
{
   fData.insert(fData.end(), s.begin(), s.end());
   fData.push_back('\0');
}

UInt_t TBuffer::WriteVersion(Version_t version, Bool_t useBcnt)
{
   UInt_t cntpos = 0;
   if (useBcnt) {
      cntpos = static_cast<UInt_t>(fData.size());
      WriteUInt(0);
   }
   WriteShort(version);
   // Without a byte count this 0 is not a slot position; passing it to SetByteCount would
   // overwrite the buffer's first word.
   return cntpos;
}

void TBuffer::SetByteCount(UInt_t cntpos)
{
   // The count leaves out its own four bytes: a slot at 10 in a buffer of 30 bytes gets 16.
   const UInt_t count = static_cast<UInt_t>(fData.size()) - cntpos - 4;
   const UInt_t word = count | kByteCountMask;
   for (int i = 0; i < 4; ++i)
      fData[cntpos + i] = static_cast<char>((word >> (8 * (3 - i))) & 0xFF);
}

UInt_t TBuffer::WriteObjectSlot(const std::string& className)
{
   const UInt_t cntpos = static_cast<UInt_t>(fData.size());
   WriteUInt(0);
   auto known = fClassTags.find(className);
   if (known != fClassTags.end()) {
      WriteUInt(known->second | kClassMask);
   } else {
      // Later uses point at this tag word, counted from the key's first byte.
      fClassTags[className] = static_cast<UInt_t>(fTagOrigin + fData.size()) + kMapOffset;
      WriteUInt(kNewClassTag);
      WriteCString(className);
   }
   return cntpos;
}
