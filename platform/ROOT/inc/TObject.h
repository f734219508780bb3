#ifndef ROOTIO_TObject_h
#define ROOTIO_TObject_h

#include "RtypesCore.h"

class TBuffer;

class TObject {
public:
   enum EStatusBits {
      kCanDelete = BIT(0),
      kMustCleanup = BIT(3),
      kIsReferenced = BIT(4),
      kZombie = BIT(13),
   };
   enum { kIsOnHeap = 0x01000000, kNotDeleted = 0x02000000 };
   enum EWriteOptions { kSingleKey = BIT(0), kOverwrite = BIT(1), kWriteDelete = BIT(2) };

   TObject() = default;
   TObject(const TObject&) = default;
   TObject& operator=(const TObject&) = default;
   virtual ~TObject();

   virtual const char* ClassName() const { return "TObject"; }
   virtual const char* GetName() const { return ClassName(); }
   virtual const char* GetTitle() const { return ""; }
   // A copy of this object; newname, if not empty, becomes the copy's name.
   virtual TObject* Clone(const char* newname = "") const;
   // Writes the object into the current directory (gDirectory) under its
   // name or under name; returns the number of bytes written, 0 on failure.
   virtual Int_t Write(const char* name = nullptr, Int_t option = 0, Int_t bufsize = 0);
   // ROOT's streamed form of the object (version, members).
   virtual void Streamer(TBuffer& b) const;

   Bool_t IsZombie() const { return TestBit(kZombie); }
   void SetBit(UInt_t f, Bool_t set) { set ? SetBit(f) : ResetBit(f); }
   void SetBit(UInt_t f) { fBits |= f; }
   void ResetBit(UInt_t f) { fBits &= ~f; }
   Bool_t TestBit(UInt_t f) const { return (fBits & f) != 0; }
   UInt_t GetUniqueID() const { return fUniqueID; }
   void SetUniqueID(UInt_t id) { fUniqueID = id; }

protected:
   void MakeZombie() { SetBit(kZombie); }

private:
   UInt_t fUniqueID = 0;
   UInt_t fBits = 0;
};

#endif
