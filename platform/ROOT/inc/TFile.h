#ifndef ROOTIO_TFile_h
#define ROOTIO_TFile_h

#include "TDirectory.h"

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

// A ROOT file written once: created with option "RECREATE" (or "NEW" /
// "CREATE", which refuse to replace an existing file), filled by Write(),
// finished by Close() or by the destructor.  Reading and updating existing
// files is not supported.
//
// The file is built under a temporary name beside the final one and renamed
// on Close() once every byte has been written, so a file of the final name is
// always complete, and an older file of that name stays untouched until then.  Failures are reported as "Error in <TFile::...>: ..."
// naming the file; a file that cannot be created is a zombie (IsZombie()),
// and a write failure sets the bit kWriteError and leaves no new file behind
// (IsWritten() tells whether the file was made).
// Files still open at program exit are closed then (as ROOT does).
class TFile : public TDirectory {
public:
   enum EStatusBits { kWriteError = BIT(14) };

   // compress: 100*algorithm + level; 0 = no compression, 1..9 or 101..109 =
   // zlib at that level.
   TFile(const char* fname, Option_t* option = "", const char* ftitle = "", Int_t compress = 101);
   ~TFile() override;

   const char* ClassName() const override { return "TFile"; }
   TFile* GetFile() const override { return const_cast<TFile*>(this); }
   Bool_t IsOpen() const { return fOpen; }
   Bool_t IsWritable() const override { return fOpen && !TestBit(kWriteError); }
   // After Close(): the file exists under its final name, complete.
   Bool_t IsWritten() const { return fWritten; }

   Int_t Write(const char* name = nullptr, Int_t option = 0, Int_t bufsize = 0) override;
   Int_t WriteTObject(const TObject* obj, const char* name = nullptr, Option_t* option = "",
                      Int_t bufsize = 0) override;
   // Writes the streamer descriptions, the keys list, the free segments and
   // the header, renames the file to its final name, and deletes the objects
   // the file owns.  Objects not written before are lost, as in ROOT.
   virtual void Close(Option_t* option = "");

   Int_t GetCompressionSettings() const { return fCompress; }
   Int_t GetCompressionLevel() const { return fCompress % 100; }
   Long64_t GetEND() const { return fEND; }

private:
   struct KeyEntry {
      std::string name;
      Short_t cycle;
      std::vector<char> header;  // the record's key, copied into the keys list
   };

   Bool_t Create(Option_t* option);
   Bool_t WriteBuffer(const std::vector<char>& bytes, Long64_t at);
   Long64_t AppendRecord(const std::string& className, const std::string& name, const std::string& title,
                         const std::vector<char>& payload, Int_t compressionLevel, KeyEntry* entry);
   Bool_t WriteTrailer();
   Bool_t Publish();
   void Fail(const char* location, const std::string& what);

   std::string fTempName;
   int fD = -1;
   Bool_t fOpen = kFALSE;
   Bool_t fReplace = kFALSE;
   Bool_t fWritten = kFALSE;
   Int_t fCompress = 0;
   Long64_t fEND = 0;
   UInt_t fDatimeC = 0;
   std::array<unsigned char, 16> fUUID{};
   Int_t fNbytesName = 0;
   std::vector<KeyEntry> fKeys;  // keys-list order: a repeated name goes before its older cycles
   std::set<std::string> fClassesWritten;
};

#endif
