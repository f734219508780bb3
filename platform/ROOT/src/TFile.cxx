/*
 * Writes a ROOT file: objects become keyed records appended at fEND, and the parts that depend on
 * final offsets follow on Close. Create opens a temporary file and reserves zeroed space for the
 * header and top directory; WriteTObject streams an object, stores it through AppendRecord and
 * keeps its key in fKeys; Close adds the trailer, syncs, and gives the file its final name. A
 * write error sets kWriteError through Fail, and Close then discards the temporary file instead of
 * publishing it.
 */
#include "TFile.h"

#include "StreamerInfoTable.h"
#include "TBuffer.h"
#include "TError.h"

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <mutex>
#include <random>

namespace {

constexpr Int_t kBEGIN = 100;
constexpr Int_t kRootVersion = 63206;          // the release whose class versions we write (6.32/06)
constexpr Long64_t kStartBigFile = 2000000000;  // beyond: 64-bit offsets, not written here
// Size of the directory fields WriteTrailer puts after name and title: 30 bytes of version, dates,
// sizes and offsets, 18 of UUID and 12 of zeros. A field added there must be counted here, or it
// would overrun the first record.
constexpr Int_t kDirectoryBlock = 60;
constexpr size_t kMaxZipBuffer = 0xFFFFFF;
constexpr size_t kMinZipLength = 256;
constexpr size_t kMaxKeyTitle = 32000;

// Must match TBuffer::WriteTString: one length byte, or five from 255 characters on.
Int_t SizeOfTString(const std::string& s) { return static_cast<Int_t>(s.size() < 255 ? s.size() + 1 : s.size() + 5); }

Int_t KeyLength(const std::string& className, const std::string& name, const std::string& title)
{
   // The fixed fields in KeyBytes take 4+2+4+4+2+2+4+4 = 26 bytes. For "TFile", "a.root" and an
   // empty title the length is 26 + 6 + 7 + 1 = 40.
   return 26 + SizeOfTString(className) + SizeOfTString(name) + SizeOfTString(title);
}

// ROOT's TDatime packing of the local time.
UInt_t DatimeNow()
{
   const std::time_t now = std::time(nullptr);
   std::tm t{};
   localtime_r(&now, &t);
   const UInt_t year = std::max(t.tm_year + 1900, 1995);
   return (year - 1995) << 26 | UInt_t(t.tm_mon + 1) << 22 | UInt_t(t.tm_mday) << 17 | UInt_t(t.tm_hour) << 12 |
          UInt_t(t.tm_min) << 6 | UInt_t(t.tm_sec);
}

std::array<unsigned char, 16> RandomUUID()
{
   std::random_device rd;
   std::array<unsigned char, 16> id{};
   for (auto& byte : id)
      byte = static_cast<unsigned char>(rd());
   id[6] = (id[6] & 0x0F) | 0x40;  // RFC 4122 version 4
   id[8] = (id[8] & 0x3F) | 0x80;
   return id;
}

// Filled by position in aggregate initialisers, so swapping two members of the same type would
// still compile and write a wrong key.
struct KeyFields {
   Int_t nbytes;
   // Uncompressed payload size, whereas nbytes counts the key plus the payload as stored.
   Int_t objlen;
   UInt_t datime;
   Int_t keylen;
   Short_t cycle;
   Long64_t seekKey;
   Long64_t seekPdir;
   std::string className, name, title;
};

std::vector<char> KeyBytes(const KeyFields& k)
{
   TBuffer b;
   b.WriteInt(k.nbytes);
   b.WriteShort(4);
   b.WriteInt(k.objlen);
   b.WriteUInt(k.datime);
   b.WriteShort(static_cast<Short_t>(k.keylen));
   b.WriteShort(k.cycle);
   // The offsets fit 32 bits because AppendRecord refuses to grow the file past kStartBigFile.
   b.WriteInt(static_cast<Int_t>(k.seekKey));
   b.WriteInt(static_cast<Int_t>(k.seekPdir));
   b.WriteTString(k.className);
   b.WriteTString(k.name);
   b.WriteTString(k.title);
   return b.Data();
}

void PutLittleEndian24(std::vector<char>& out, size_t v)
{
   for (int i = 0; i < 3; ++i)
      out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// ROOT's zlib blocks: "ZL", method 8, compressed and raw sizes (24-bit,
// little-endian), then a zlib stream.  Small objects, and objects that do not
// shrink, are stored raw.
std::vector<char> Zip(const std::vector<char>& raw, Int_t level)
{
   if (level <= 0 || raw.size() <= kMinZipLength) return raw;
   std::vector<char> out;
   std::vector<Bytef> block;
   // Splitting keeps both sizes within 24 bits: 20,000,000 bytes become blocks of 16,777,215 and
   // 3,222,785.
   for (size_t offset = 0; offset < raw.size(); offset += kMaxZipBuffer) {
      const size_t n = std::min(kMaxZipBuffer, raw.size() - offset);
      uLongf zipped = compressBound(n);
      block.resize(zipped);
      // Incompressible data can grow past the limit; one such block, or a zlib error, makes the
      // whole payload raw.
      if (compress2(block.data(), &zipped, reinterpret_cast<const Bytef*>(raw.data() + offset), n, level) != Z_OK ||
          zipped > kMaxZipBuffer)
         return raw;
      out.push_back('Z');
      out.push_back('L');
      out.push_back(8);
      PutLittleEndian24(out, zipped);
      PutLittleEndian24(out, n);
      out.insert(out.end(), block.begin(), block.begin() + zipped);
   }
   if (out.size() >= raw.size()) return raw;
   return out;
}

// 100*algorithm + level, with zlib for the "global default" algorithm 0.
Int_t NormalizedCompression(Int_t compress, const std::string& fname)
{
   if (compress <= 0) return 0;
   Int_t algorithm = compress / 100;
   // 505 asks for algorithm 5 at level 5 and becomes 105; 110 is limited to level 9 and becomes
   // 109.
   Int_t level = std::min(compress % 100, 9);
   if (algorithm != 0 && algorithm != 1) {
      Warning("TFile::TFile", "file %s: compression algorithm %d is not available, zlib is used", fname.c_str(),
              algorithm);
      algorithm = 1;
   }
   return level == 0 ? 0 : 100 * algorithm + level;
}

std::string ErrnoText() { return std::strerror(errno); }

std::atomic<unsigned> gTempCounter{0};

// Files still open when the program exits are closed then, as ROOT does, so
// that what was written to them is not lost with their temporary names.
std::mutex gOpenFilesMutex;
std::set<TFile*>& OpenFiles()
{
   // Not deleted, so the set is still usable by exit handlers and static destructors.
   static std::set<TFile*>* files = new std::set<TFile*>;
   return *files;
}

void CloseFilesAtExit()
{
   std::set<TFile*> files;
   {
      // The set is copied under the lock and the lock released before the loop, since Close calls
      // UnregisterOpenFile, which takes the same mutex and erases from the set.
      std::lock_guard<std::mutex> lock(gOpenFilesMutex);
      files = OpenFiles();
   }
   for (TFile* f : files)
      f->Close();
}

void RegisterOpenFile(TFile* f)
{
   std::lock_guard<std::mutex> lock(gOpenFilesMutex);
   static const bool registered = std::atexit(CloseFilesAtExit) == 0;
   (void)registered;
   OpenFiles().insert(f);
}

void UnregisterOpenFile(TFile* f)
{
   std::lock_guard<std::mutex> lock(gOpenFilesMutex);
   OpenFiles().erase(f);
}

}  // namespace

TFile::TFile(const char* fname, Option_t* option, const char* ftitle, Int_t compress)
   : TDirectory(fname, ftitle)
{
   fCompress = NormalizedCompression(compress, fName);
   if (!Create(option)) {
      MakeZombie();
      CurrentDirectory() = MemoryDirectory();
      return;
   }
   fOpen = kTRUE;
   RegisterOpenFile(this);
   cd();
}

TFile::~TFile()
{
   Close();
}

Bool_t TFile::Create(Option_t* option)
{
   std::string opt = option ? option : "";
   std::transform(opt.begin(), opt.end(), opt.begin(), [](unsigned char c) { return std::toupper(c); });
   const bool recreate = opt == "RECREATE";
   if (!recreate && opt != "NEW" && opt != "CREATE") {
      Error("TFile::TFile", "file %s: option \"%s\" is not supported, only RECREATE, NEW and CREATE (writing)",
            GetName(), option ? option : "");
      return kFALSE;
   }
   if (fName.empty()) {
      Error("TFile::TFile", "file name is empty");
      return kFALSE;
   }
   if (!recreate && access(fName.c_str(), F_OK) == 0) {
      Error("TFile::TFile", "file %s already exists", GetName());
      return kFALSE;
   }
   // Built beside the final file, so the rename on Close cannot cross file systems.
   for (int attempt = 0; attempt < 100 && fD < 0; ++attempt) {
      fTempName = fName + ".tmp." + std::to_string(getpid()) + "." + std::to_string(gTempCounter++);
      // O_EXCL rejects a leftover file of the same name; that case alone is retried, with the next
      // counter value.
      fD = open(fTempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fD < 0 && errno != EEXIST) break;
   }
   if (fD < 0) {
      Error("TFile::TFile", "file %s can not be opened for writing (%s)", GetName(), ErrnoText().c_str());
      return kFALSE;
   }
   // An older file of this name stays as it is until the new one is complete
   // ("recreate" replaces it in one rename on Close): a failed write never
   // costs the previous result.
   fReplace = recreate;
   fDatimeC = DatimeNow();
   fUUID = RandomUUID();
   const Int_t keylen = KeyLength("TFile", fName, fTitle);
   // Distance from kBEGIN to the directory fields. With name "a.root" and an empty title it is 40
   // + 7 + 1 = 48, so fEND starts at 100 + 48 + 60 = 208.
   fNbytesName = keylen + SizeOfTString(fName) + SizeOfTString(fTitle);
   // Header and top directory are reserved now and completed on Close.
   fEND = kBEGIN + fNbytesName + kDirectoryBlock;
   if (!WriteBuffer(std::vector<char>(fEND, 0), 0)) {
      close(fD);
      fD = -1;
      unlink(fTempName.c_str());
      return kFALSE;
   }
   return kTRUE;
}

void TFile::Fail(const char* location, const std::string& what)
{
   Error(location, "%s", what.c_str());
   // Close tests this bit, so a failure counts even where a caller ignores the returned value.
   SetBit(kWriteError);
}

Bool_t TFile::WriteBuffer(const std::vector<char>& bytes, Long64_t at)
{
   size_t done = 0;
   while (done < bytes.size()) {
      // pwrite takes an absolute offset, which lets WriteTrailer go back and fill the reserved
      // start; after a short write the loop continues from done.
      const ssize_t n = pwrite(fD, bytes.data() + done, bytes.size() - done, at + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
         // A zero return does not set errno, so the message would otherwise name an older error.
         if (n == 0) errno = ENOSPC;
         Fail("TFile::WriteBuffer", "error writing to file " + fName + " (" + ErrnoText() + ")");
         return kFALSE;
      }
      done += n;
   }
   return kTRUE;
}

// Writes key and payload at fEND and returns that offset, or 0 on failure; 0 cannot be a record
// offset because the file header is there. fEND moves only after a complete write.
Long64_t TFile::AppendRecord(const std::string& className, const std::string& name, const std::string& title,
                             const std::vector<char>& payload, Int_t compressionLevel, KeyEntry* entry)
{
   const Int_t keylen = KeyLength(className, name, title);
   const std::vector<char> stored = Zip(payload, compressionLevel);
   const Long64_t nbytes = keylen + static_cast<Long64_t>(stored.size());
   if (fEND + nbytes > kStartBigFile) {
      Fail("TFile::WriteBuffer", "file " + fName + " would exceed 2 GB, which this writer does not support");
      return 0;
   }
   KeyFields k{static_cast<Int_t>(nbytes), static_cast<Int_t>(payload.size()), DatimeNow(), keylen,
               entry ? entry->cycle : Short_t(1), fEND, kBEGIN, className, name, title};
   std::vector<char> record = KeyBytes(k);
   // Taken before the payload is appended, because the key list in the trailer repeats just the
   // headers.
   if (entry) entry->header = record;
   record.insert(record.end(), stored.begin(), stored.end());
   const Long64_t at = fEND;
   if (!WriteBuffer(record, at)) return 0;
   fEND += nbytes;
   return at;
}

Int_t TFile::Write(const char* name, Int_t option, Int_t bufsize)
{
   if (!IsWritable()) {
      if (!TestBit(kWriteError)) Warning("TFile::Write", "file %s not opened in write mode", GetName());
      return 0;
   }
   return TDirectory::Write(name, option, bufsize);
}

Int_t TFile::WriteTObject(const TObject* obj, const char* name, Option_t*, Int_t)
{
   if (!obj) return 0;
   if (!IsWritable()) {
      if (!TestBit(kWriteError)) Error("TFile::WriteTObject", "Directory %s is not writable", GetName());
      return 0;
   }
   const std::string className = obj->ClassName();
   if (!RootIO::FindStreamerInfo(className)) {
      Error("TFile::WriteTObject", "no streamer description of class %s: object %s not written to file %s",
            className.c_str(), obj->GetName(), GetName());
      return 0;
   }
   std::string keyName = name ? name : obj->GetName();
   // Done before the lookup, so "h " and "h" share one series of cycles.
   while (!keyName.empty() && keyName.back() == ' ')
      keyName.pop_back();
   std::string title = obj->GetTitle();
   if (title.size() > kMaxKeyTitle) title.resize(kMaxKeyTitle);

   // A repeated name gets the next cycle and goes before the older ones.
   auto sameName = std::find_if(fKeys.begin(), fKeys.end(), [&](const KeyEntry& k) { return k.name == keyName; });
   // If "h" has cycles 2 and 1, the search finds 2 first and the new entry gets 3.
   KeyEntry entry{keyName, Short_t(sameName == fKeys.end() ? 1 : sameName->cycle + 1), {}};

   // Class tags count from the start of the key, so this length must come from the same strings
   // that AppendRecord receives.
   TBuffer b(KeyLength(className, keyName, title));
   obj->Streamer(b);
   const Long64_t before = fEND;
   if (!AppendRecord(className, keyName, title, b.Data(), GetCompressionLevel(), &entry)) return 0;
   // sameName is still valid because AppendRecord does not change fKeys; for a new name it is
   // end(), so the entry goes last.
   fKeys.insert(sameName, entry);
   fClassesWritten.insert(className);
   return static_cast<Int_t>(fEND - before);
}

// The order matters: appended records move fEND, the directory needs the offset of the key list,
// and the header needs the final end of the file and the offsets of the streamer and free records.
Bool_t TFile::WriteTrailer()
{
   const Int_t level = GetCompressionLevel();

   TBuffer info(KeyLength("TList", "StreamerInfo", "Doubly linked list"));
   RootIO::WriteStreamerInfoList(info, RootIO::StreamerInfoClosure(fClassesWritten));
   const Long64_t seekInfo = fEND;
   if (!AppendRecord("TList", "StreamerInfo", "Doubly linked list", info.Data(), level, nullptr)) return kFALSE;
   const Int_t nbytesInfo = static_cast<Int_t>(fEND - seekInfo);

   TBuffer keys;
   keys.WriteInt(static_cast<Int_t>(fKeys.size()));
   for (const KeyEntry& k : fKeys)
      keys.WriteFastArray(k.header.data(), static_cast<Int_t>(k.header.size()));
   const Long64_t seekKeys = fEND;
   if (!AppendRecord("TFile", fName, fTitle, keys.Data(), 0, nullptr)) return kFALSE;
   const Int_t nbytesKeys = static_cast<Int_t>(fEND - seekKeys);

   // One free segment: from the end of the file to the largest small offset.
   const Int_t freeKeylen = KeyLength("TFile", fName, fTitle);
   TBuffer freeSegment;
   freeSegment.WriteShort(1);
   // The payload is 2 + 4 + 4 = 10 bytes, so this is the end of the file once this record is
   // written: fEND 1000 and a 40-byte key give 1050.
   freeSegment.WriteInt(static_cast<Int_t>(fEND + freeKeylen + 10));
   freeSegment.WriteInt(static_cast<Int_t>(kStartBigFile));
   const Long64_t seekFree = fEND;
   if (!AppendRecord("TFile", fName, fTitle, freeSegment.Data(), 0, nullptr)) return kFALSE;
   const Int_t nbytesFree = static_cast<Int_t>(fEND - seekFree);

   const Int_t dirKeylen = KeyLength("TFile", fName, fTitle);
   const Int_t dirObjlen = SizeOfTString(fName) + SizeOfTString(fTitle) + kDirectoryBlock;
   // This key starts the block that fills the space reserved by Create, so name and title must
   // still have the lengths they had then. The parent offset is 0 for the top directory.
   KeyFields dirKey{dirKeylen + dirObjlen, dirObjlen, fDatimeC, dirKeylen, 1, kBEGIN, 0, "TFile", fName, fTitle};
   TBuffer dir;
   const std::vector<char> dirKeyBytes = KeyBytes(dirKey);
   dir.WriteFastArray(dirKeyBytes.data(), static_cast<Int_t>(dirKeyBytes.size()));
   dir.WriteTString(fName);
   dir.WriteTString(fTitle);
   dir.WriteShort(5);  // TDirectoryFile version, 32-bit offsets
   dir.WriteUInt(fDatimeC);
   dir.WriteUInt(DatimeNow());
   dir.WriteInt(nbytesKeys);
   dir.WriteInt(fNbytesName);
   dir.WriteInt(kBEGIN);
   dir.WriteInt(0);  // fSeekParent
   dir.WriteInt(static_cast<Int_t>(seekKeys));
   dir.WriteShort(1);  // UUID version
   dir.WriteFastArray(reinterpret_cast<const Char_t*>(fUUID.data()), 16);
   dir.WriteFastArray(std::vector<char>(12, 0).data(), 12);
   if (!WriteBuffer(dir.Data(), kBEGIN)) return kFALSE;

   // The header is 63 bytes long; the rest up to kBEGIN stays zero from Create.
   TBuffer header;
   header.WriteFastArray("root", 4);
   header.WriteInt(kRootVersion);
   header.WriteInt(kBEGIN);
   header.WriteInt(static_cast<Int_t>(fEND));
   header.WriteInt(static_cast<Int_t>(seekFree));
   header.WriteInt(nbytesFree);
   header.WriteInt(1);  // number of free segments
   header.WriteInt(fNbytesName);
   header.WriteUChar(4);  // bytes per offset
   header.WriteInt(fCompress);
   header.WriteInt(static_cast<Int_t>(seekInfo));
   header.WriteInt(nbytesInfo);
   header.WriteShort(1);  // UUID version
   header.WriteFastArray(reinterpret_cast<const Char_t*>(fUUID.data()), 16);
   return WriteBuffer(header.Data(), 0);
}

// The complete temporary file under its final name: "recreate" replaces an
// older file in one step; "new" and "create" never replace one, even one
// made by somebody else since the file was opened.
Bool_t TFile::Publish()
{
   if (fReplace) return rename(fTempName.c_str(), fName.c_str()) == 0;
   // link fails if the target exists, where rename would replace it.
   if (link(fTempName.c_str(), fName.c_str()) != 0) return kFALSE;
   unlink(fTempName.c_str());
   return kTRUE;
}

void TFile::Close(Option_t*)
{
   if (!fOpen) return;
   // Cleared first, so a later call, such as the one from the destructor, returns at once.
   fOpen = kFALSE;
   UnregisterOpenFile(this);
   if (!TestBit(kWriteError)) WriteTrailer();
   // The data must reach the disk before the file gets its final name, or a crash could leave that
   // name on incomplete contents.
   if (!TestBit(kWriteError) && fsync(fD) != 0)
      Fail("TFile::Close", "error writing to file " + fName + " (" + ErrnoText() + ")");
   if (close(fD) != 0 && !TestBit(kWriteError))
      Fail("TFile::Close", "error writing to file " + fName + " (" + ErrnoText() + ")");
   fD = -1;
   if (!TestBit(kWriteError) && !Publish())
      Fail("TFile::Close", "file " + fName + " can not be created from " + fTempName + " (" + ErrnoText() + ")");
   if (TestBit(kWriteError)) {
      unlink(fTempName.c_str());
      Error("TFile::Close", "file %s is incomplete and was not created", GetName());
   }
   fWritten = !TestBit(kWriteError);
   // Objects still listed in the file are deleted here, so pointers to them are invalid after
   // Close.
   DeleteObjectsAndLeave();
}
