// Reads files written by TFile back with an independent reader and checks
// the bytes ROOT needs: container records, streamer descriptions (class
// names, versions, checksums, member lists) and objects decoded through the
// descriptions stored in the file.  A file written by real ROOT is the
// reference for the descriptions of the classes both files share.
#include "RootFileReader.h"
#include "TFile.h"
#include "TH1F.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// A file written by ROOT 6.08, kept outside the project beside the source tree.
const char* const kReferenceFile = PWA_SOURCE_DIR "/../shared/reference/root/uproot-histograms.root";

// mkdtemp replaces the X's in the array it is given and returns a pointer into it, so the template
// must be a writable local array and the name must be copied into the returned string before the
// function ends. If no folder can be made, the samples go straight into /tmp.
std::string TempDir()
{
   char tmpl[] = "/tmp/rootio-streamerinfo-XXXXXX";
   const char* dir = mkdtemp(tmpl);
   return dir ? dir : "/tmp";
}

// What a histogram held in memory, kept by value so that the decoded file can still be compared
// with it after the histogram itself has been deleted.
struct Written {
   std::string name, title;
   std::vector<float> contents;
   std::vector<double> sumw2;
   double entries, sums[4];
   int nbins;
   double xmin, xmax;
   std::string xtitle;
};

Written Snapshot(const TH1F& h)
{
   // The braces fill the members by position, so their order must follow the declaration of
   // Written. The empty pairs leave contents and sumw2 empty and set sums to zero until the code
   // below fills them.
   Written w{h.GetName(), h.GetTitle(), {}, {}, h.GetEntries(), {}, h.GetNbinsX(),
             h.GetXaxis()->GetXmin(), h.GetXaxis()->GetXmax(), h.GetXaxis()->GetTitle()};
   // GetNcells counts the underflow and overflow cells too: 101 bins give 103 contents, with bin 1
   // at index 1. Narrowing to float loses nothing, since a TH1F stores its bins as floats.
   for (int i = 0; i < h.GetNcells(); ++i)
      w.contents.push_back(float(h.GetBinContent(i)));
   // Without Sumw2 the count is zero and the vector stays empty.
   for (int i = 0; i < h.GetSumw2N(); ++i)
      w.sumw2.push_back((*h.GetSumw2())[i]);
   // GetStats fills sums of w, w*w, w*x and w*x*x in this order; the decoding test relies on it
   // when it pairs sums[0] to sums[3] with fTsumw, fTsumw2, fTsumwx and fTsumwx2.
   h.GetStats(w.sums);
   return w;
}

// Writes three histograms (weighted with Sumw2, unit fills, a divided clone)
// at the given compression and remembers what was written.
std::vector<Written> WriteSample(const std::string& path, int compress)
{
   // The file must exist before the histograms: opening it makes it the current directory, and
   // they attach themselves to that directory when created. This is why nothing here deletes them.
   TFile f(path.c_str(), "recreate", "", compress);
   // ROOT splits the title at the semicolon, so the title becomes "weighted fill" and the x axis
   // gets "cos#theta", which the tests look for in fXaxis.
   auto* weighted = new TH1F("weighted", "weighted fill;cos#theta", 101, -1, 1);
   auto* plain = new TH1F("plain", "unit fill", 101, -1, 1);
   // The weights cycle through 0.5 to 2.0 in steps of 0.25, so bin contents and sums of squared
   // weights differ. Scaling x by 0.9 gives the second histogram another shape than the first.
   for (int i = 0; i < 500; ++i) {
      const double x = std::sin(i * 0.37);
      weighted->Fill(x, 0.5 + (i % 7) * 0.25);
      plain->Fill(x * 0.9);
   }
   // Both values lie outside the range of -1 to 1, so the overflow of one histogram and the
   // underflow of the other are not zero. A reader that dropped or shifted the edge cells would
   // then be noticed.
   plain->Fill(3);
   weighted->Fill(-2, 4);
   // Called after the fills, this starts the sums of squared weights from the bin contents, which
   // is the same number for unit weights.
   plain->Sumw2();
   // The clone joins the directory of its original, which makes it the third object written to the
   // file.
   auto* ratio = static_cast<TH1F*>(weighted->Clone("ratio"));
   ratio->Divide(plain);
   ratio->Scale(0.5);
   // Taken before Close, which deletes the histograms; the three pointers must not be used after
   // it.
   const std::vector<Written> written{Snapshot(*weighted), Snapshot(*plain), Snapshot(*ratio)};
   f.Write();
   f.Close();
   return written;
}

// Folds a string into a running checksum, one byte at a time, wrapping at 32 bits. Starting from
// 0, "ab" gives 97 and then 97 * 3 + 98 = 389. Reading the bytes as unsigned keeps those above 127
// from being subtracted. Since id is passed in, successive calls chain, and the order of the calls
// matters.
uint32_t AddString(uint32_t id, const std::string& s)
{
   for (unsigned char c : s)
      id = id * 3 + c;
   return id;
}

// The checksum ROOT derives from a class's member list.
uint32_t CheckSumFromMembers(const rootread::StreamerInfo& info)
{
   // The fold starts with the class name and then takes the elements in stored order, so swapping
   // two members changes the result just as renaming one does.
   uint32_t id = AddString(0, info.className);
   for (const rootread::Element& e : info.elements) {
      // A base contributes its name and its own checksum, which the description keeps in
      // maxIndex[1]. A change in a base therefore carries through to the checksum of each class
      // derived from it. The type name and title of a base are not folded.
      if (e.elementClass == "TStreamerBase") {
         id = AddString(id, e.name);
         id = id * 3 + e.maxIndex[1];
         continue;
      }
      // An element of type 3 whose type name contains "::" counts as an enum and folds one extra
      // step before its name. A type 3 element called int does not.
      const bool primitive = e.typeName == "int" || e.typeName.find("::") == std::string::npos;
      if (e.type == 3 && !primitive) id = id * 3 + 1;  // enum
      id = AddString(id, e.name);
      id = AddString(id, e.typeName);
      // Each extent of a fixed-size array is folded in turn; a scalar has arrayDim 0 and adds
      // nothing.
      for (int i = 0; i < e.arrayDim; ++i)
         id = id * 3 + e.maxIndex[i];
      // A variable-length array names its counter in brackets at the start of its title. For
      // "[fBufferSize] ..." start is 0 and end is 12, so substr(1, 11) yields "fBufferSize", and
      // only that text is folded. Leading slashes and blanks are skipped, and a title made of
      // nothing else gives npos and adds nothing.
      size_t start = e.title.find_first_not_of("/ ");
      if (start != std::string::npos && e.title[start] == '[') {
         const size_t end = e.title.find(']', start);
         id = AddString(id, e.title.substr(start + 1, end - start - 1));
      }
   }
   return id;
}

// Base classes are elements too, so they appear here under their class names. The stored order is
// kept because the tests compare whole lists.
std::vector<std::string> MemberNames(const rootread::StreamerInfo& info)
{
   std::vector<std::string> names;
   for (const rootread::Element& e : info.elements)
      names.push_back(e.name);
   return names;
}

// Writes one uncompressed and one compressed sample for the whole suite, and the tests only read
// them. A test that changed a sample would affect those that run after it.
class RootIoStreamerInfo : public ::testing::Test {
protected:
   static void SetUpTestSuite()
   {
      dir = new std::string(TempDir());
      for (int compress : {0, 1}) {
         const std::string path = *dir + "/sample" + std::to_string(compress) + ".root";
         (*written)[compress] = WriteSample(path, compress);
      }
   }
   static void TearDownTestSuite()
   {
      // The samples go first because rmdir removes only an empty folder.
      for (int compress : {0, 1})
         unlink(Path(compress).c_str());
      rmdir(dir->c_str());
   }
   static std::string Path(int compress) { return *dir + "/sample" + std::to_string(compress) + ".root"; }

   // Set in SetUpTestSuite, so Path may be called only after that.
   static std::string* dir;
   static std::map<int, std::vector<Written>>* written;
};
std::string* RootIoStreamerInfo::dir = nullptr;
std::map<int, std::vector<Written>>* RootIoStreamerInfo::written = new std::map<int, std::vector<Written>>;

TEST_F(RootIoStreamerInfo, ContainerRecordsFollowRootsLayout)
{
   for (int compress : {0, 1}) {
      SCOPED_TRACE("compression " + std::to_string(compress));
      const std::string path = Path(compress);
      const rootread::RootFile f(path);
      const rootread::Header& h = f.header();
      EXPECT_EQ(h.version, 63206);
      EXPECT_EQ(h.begin, 100);
      EXPECT_EQ(h.units, 4);
      EXPECT_EQ(h.compress, compress == 0 ? 0 : 1);
      EXPECT_EQ(h.nfree, 1);
      EXPECT_EQ(h.uuidVersion, 1);

      const rootread::Key& dk = f.directoryKey();
      EXPECT_EQ(dk.className, "TFile");
      EXPECT_EQ(dk.name, path);
      EXPECT_EQ(dk.seekPdir, 0);
      // The name part is the key header followed by name and title, each stored as a length byte
      // and its characters. The title is empty here and takes one byte: a path of 40 characters
      // gives keylen + 42.
      EXPECT_EQ(h.nbytesName, dk.keylen + int(path.size()) + 1 + 1);
      const rootread::Directory& d = f.directory();
      EXPECT_EQ(d.version, 5);
      EXPECT_EQ(d.seekDir, 100);
      EXPECT_EQ(d.seekParent, 0);
      EXPECT_EQ(d.nbytesName, h.nbytesName);
      EXPECT_EQ(d.uuid, h.uuid);
      // The object consists of the same two strings followed by a directory block of 60 bytes.
      EXPECT_EQ(dk.objlen, int(path.size()) + 2 + 60);

      // Records follow each other without gaps up to fEND.
      std::vector<std::string> layout;
      // nbytes covers a record's key header and its data, so adding it leads to the next key.
      // Stray bytes between two records would be read as a key, and either throw or spoil the
      // layout list.
      for (int64_t pos = 100; pos < f.size();) {
         const rootread::Key k = f.keyAt(pos);
         layout.push_back(k.className + "/" + k.name);
         // The record at 100 is the file's own and has no parent, as checked above; the others
         // name it as their directory.
         if (pos != 100) {
            EXPECT_EQ(k.seekPdir, 100) << k.name;
         }
         pos += k.nbytes;
      }
      // The objects come in the order of their creation, then the descriptions. The last two
      // records both carry the file's class and name: first the keys list, then the free segments,
      // which end the file.
      const std::vector<std::string> expected{"TFile/" + path, "TH1F/weighted", "TH1F/plain", "TH1F/ratio",
                                              "TList/StreamerInfo", "TFile/" + path, "TFile/" + path};
      EXPECT_EQ(layout, expected);

      ASSERT_EQ(f.keys().size(), 3u);
      for (const rootread::Key& k : f.keys()) {
         // The keys list repeats the key header stored in front of each object. Comparing raw
         // bytes also catches a difference in a field that this test does not check by itself.
         EXPECT_EQ(k.bytes, f.keyAt(k.seekKey).bytes) << "keys list copy of " << k.name;
         EXPECT_EQ(k.cycle, 1);
         EXPECT_EQ(f.isCompressed(k), compress != 0) << k.name;
      }
      const rootread::Key& si = f.streamerInfoKey();
      EXPECT_EQ(si.title, "Doubly linked list");
      // The fixed fields take 26 bytes and the strings, each with its length byte, 6 for "TList",
      // 13 for "StreamerInfo" and 19 for the title: 26 + 38 = 64.
      EXPECT_EQ(si.keylen, 64);
      EXPECT_EQ(f.isCompressed(si), compress != 0);
      EXPECT_FALSE(f.isCompressed(f.keysListKey()));
      EXPECT_FALSE(f.isCompressed(f.freeSegmentsKey()));
      ASSERT_EQ(f.freeSegments().size(), 1u);
      // The single free segment starts where the file ends, so no space inside the file is marked
      // as free.
      EXPECT_EQ(f.freeSegments()[0].first, f.size());
      EXPECT_EQ(f.freeSegments()[0].second, 2000000000);
      EXPECT_EQ(f.freeSegmentsKey().seekKey + f.freeSegmentsKey().nbytes, f.size());
   }
}

// One row of expected values; its position in the table is checked as well, not just its content.
struct ClassFact {
   const char* name;
   int version;
   uint32_t checksum;
};

TEST_F(RootIoStreamerInfo, DescriptionsCarryRootsVersionsChecksumsAndMembers)
{
   const rootread::RootFile f(Path(1));
   const std::vector<ClassFact> facts{
      {"TH1F", 3, 0xe2939644},      {"TH1", 8, 0x1c3740c4},       {"TNamed", 1, 0xdfb74a3c},
      {"TObject", 1, 0x901bc02d},   {"TAttLine", 2, 0x94074549},  {"TAttFill", 2, 0xffd92a92},
      {"TAttMarker", 3, 0x291d8bec}, {"TAxis", 10, 0x5a496e70},   {"TAttAxis", 4, 0x5c6fff3e},
      {"THashList", 0, 0xcc7e49c1}, {"TList", 5, 0x69c5c3bb},     {"TSeqCollection", 0, 0xfc6c3bc6},
      {"TCollection", 3, 0x57e3cb9c}, {"TString", 2, 0x00017419}};
   // Fatal on a mismatch, because the loop indexes both lists with the same i. The table thus
   // fixes the order of the stored descriptions too.
   ASSERT_EQ(f.streamerInfos().size(), facts.size());
   for (size_t i = 0; i < facts.size(); ++i) {
      const rootread::StreamerInfo& info = f.streamerInfos()[i];
      EXPECT_EQ(info.className, facts[i].name);
      EXPECT_EQ(info.classVersion, facts[i].version) << info.className;
      EXPECT_EQ(info.checksum, facts[i].checksum) << info.className;
      EXPECT_EQ(info.infoVersion, 9);
   }
   const std::vector<std::string> th1{
      "TNamed", "TAttLine", "TAttFill", "TAttMarker", "fNcells", "fXaxis", "fYaxis", "fZaxis", "fBarOffset",
      "fBarWidth", "fEntries", "fTsumw", "fTsumw2", "fTsumwx", "fTsumwx2", "fMaximum", "fMinimum", "fNormFactor",
      "fContour", "fSumw2", "fOption", "fFunctions", "fBufferSize", "fBuffer", "fBinStatErrOpt", "fStatOverflows"};
   EXPECT_EQ(MemberNames(*f.findInfo("TH1")), th1);
   const std::vector<std::string> axis{"TNamed", "TAttAxis", "fNbins", "fXmin", "fXmax", "fXbins", "fFirst",
                                       "fLast", "fBits2", "fTimeDisplay", "fTimeFormat", "fLabels", "fModLabs"};
   EXPECT_EQ(MemberNames(*f.findInfo("TAxis")), axis);
   // Index 23 is the position of fBuffer in the th1 list above, counting the four bases from 0,
   // and 21 below is fFunctions. A member added before them shifts both numbers.
   const rootread::Element& buffer = f.findInfo("TH1")->elements[23];
   EXPECT_EQ(buffer.elementClass, "TStreamerBasicPointer");
   EXPECT_EQ(buffer.type, 48);
   EXPECT_EQ(buffer.countName, "fBufferSize");
   EXPECT_EQ(buffer.countClass, "TH1");
   EXPECT_EQ(buffer.countVersion, 8);
   EXPECT_EQ(f.findInfo("TH1")->elements[21].type, 63);  // fFunctions streamed in place
   // With no elements, the checksum comes from the class name alone: folding "TString" gives
   // 95257, the 0x00017419 in the table.
   EXPECT_TRUE(f.findInfo("TString")->elements.empty());
}

TEST_F(RootIoStreamerInfo, ChecksumsFollowFromTheMemberListsAndBasesPointAtTheirDescriptions)
{
   const rootread::RootFile f(Path(1));
   // The file holds no description of these array classes, so the checksum that TH1F records for
   // its array base has nothing in the file to be compared with and is checked against this table.
   const std::map<std::string, uint32_t> arrays{{"TArrayF", 0x5a0bf6f1}, {"TArrayD", 0x7139ef34}};
   for (const rootread::StreamerInfo& info : f.streamerInfos()) {
      // These two fold members their descriptions do not list.
      if (info.className != "THashList" && info.className != "TSeqCollection") {
         EXPECT_EQ(CheckSumFromMembers(info), info.checksum) << info.className;
      }
      for (const rootread::Element& e : info.elements) {
         if (e.elementClass != "TStreamerBase") continue;
         if (const rootread::StreamerInfo* base = f.findInfo(e.name)) {
            EXPECT_EQ(e.maxIndex[1], base->checksum) << info.className << " base " << e.name;
            EXPECT_EQ(e.baseVersion, base->classVersion) << info.className << " base " << e.name;
         } else {
            // Fatal, so that an unknown base is reported by name before at() would throw.
            ASSERT_TRUE(arrays.count(e.name)) << info.className << " base " << e.name << " has no description";
            EXPECT_EQ(e.maxIndex[1], arrays.at(e.name));
         }
      }
   }
}

TEST_F(RootIoStreamerInfo, HistogramsDecodeThroughTheStoredDescriptions)
{
   for (int compress : {0, 1}) {
      SCOPED_TRACE("compression " + std::to_string(compress));
      const rootread::RootFile f(Path(compress));
      const std::vector<Written>& expected = written->at(compress);
      // Keys and snapshots are paired by index, which works because the keys list keeps the order
      // in which WriteSample created the histograms.
      ASSERT_EQ(f.keys().size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
         const Written& w = expected[i];
         const rootread::Object h = f.readObject(f.keys()[i]);
         SCOPED_TRACE(w.name);
         EXPECT_EQ(h.className, "TH1F");
         EXPECT_EQ(h.version, 3);
         // Outer class first, then its bases depth first, which is why TObject follows TNamed. The
         // array base and the axes, which are members, do not show up in this list.
         const std::vector<std::pair<std::string, int>> versions{
            {"TH1F", 3}, {"TH1", 8}, {"TNamed", 1}, {"TObject", 1}, {"TAttLine", 2}, {"TAttFill", 2}, {"TAttMarker", 3}};
         EXPECT_EQ(h.classVersions, versions);
         EXPECT_EQ(h.text("fName"), w.name);
         EXPECT_EQ(h.text("fTitle"), w.title);
         EXPECT_EQ(h.number("fBits"), 0x03000008);
         EXPECT_EQ(h.number("fNcells"), w.nbins + 2);
         const rootread::Object& x = h.nested("fXaxis");
         EXPECT_EQ(x.text("fName"), "xaxis");
         EXPECT_EQ(x.text("fTitle"), w.xtitle);
         EXPECT_EQ(x.number("fNbins"), w.nbins);
         EXPECT_EQ(x.number("fXmin"), w.xmin);
         EXPECT_EQ(x.number("fXmax"), w.xmax);
         // Bins of equal width are described by fNbins, fXmin and fXmax alone; the array of edges
         // is filled only for variable widths.
         EXPECT_TRUE(x.numbers("fXbins").empty());
         const rootread::Object& y = h.nested("fYaxis");
         EXPECT_EQ(y.text("fName"), "yaxis");
         EXPECT_EQ(y.number("fNbins"), 1);
         EXPECT_EQ(y.number("fXmax"), 1);
         // Exact comparison is right here: these members are stored as full doubles, so reading
         // them back must give the same bits.
         EXPECT_EQ(h.number("fEntries"), w.entries);
         EXPECT_EQ(h.number("fTsumw"), w.sums[0]);
         EXPECT_EQ(h.number("fTsumw2"), w.sums[1]);
         EXPECT_EQ(h.number("fTsumwx"), w.sums[2]);
         EXPECT_EQ(h.number("fTsumwx2"), w.sums[3]);
         EXPECT_EQ(h.number("fMaximum"), -1111);
         EXPECT_EQ(h.numbers("fSumw2"), w.sumw2);
         // The reader returns number arrays as doubles. Widening a float is exact, so the
         // comparison needs no tolerance.
         const std::vector<double> contents(w.contents.begin(), w.contents.end());
         EXPECT_EQ(h.numbers("TArrayF"), contents);
         EXPECT_TRUE(h.numbers("fBuffer").empty());
         EXPECT_TRUE(h.nested("fFunctions").members.at("items").items.empty());
         EXPECT_EQ(h.number("fStatOverflows"), 2);
      }
   }
}

TEST_F(RootIoStreamerInfo, SharedClassesAreDescribedAsInAFileWrittenByRoot)
{
   if (access(kReferenceFile, R_OK) != 0) {
      GTEST_SKIP() << kReferenceFile << " is not available";
   }
   const rootread::RootFile ref(kReferenceFile);
   const rootread::RootFile ours(Path(1));
   int compared = 0;
   for (const rootread::StreamerInfo& theirs : ref.streamerInfos()) {
      const rootread::StreamerInfo* mine = ours.findInfo(theirs.className);
      // Only equal versions can be compared, since another version may have other members.
      if (!mine || mine->classVersion != theirs.classVersion) continue;
      SCOPED_TRACE(theirs.className);
      ++compared;
      EXPECT_EQ(mine->checksum, theirs.checksum);
      ASSERT_EQ(mine->elements.size(), theirs.elements.size());
      for (size_t i = 0; i < theirs.elements.size(); ++i) {
         const rootread::Element& a = mine->elements[i];
         const rootread::Element& b = theirs.elements[i];
         EXPECT_EQ(a.elementClass, b.elementClass) << b.name;
         EXPECT_EQ(a.elementVersion, b.elementVersion) << b.name;
         EXPECT_EQ(a.name, b.name);
         EXPECT_EQ(a.title, b.title) << b.name;
         EXPECT_EQ(a.type, b.type) << b.name;
         EXPECT_EQ(a.typeName, b.typeName) << b.name;
         // For a base this includes the checksum in maxIndex[1], so the link to the base's
         // description is compared as well.
         EXPECT_EQ(a.maxIndex, b.maxIndex) << b.name;
         EXPECT_EQ(a.baseVersion, b.baseVersion) << b.name;
      }
   }
   // Guards against a loop that skips everything and passes: 14 described classes less these three
   // leave 11.
   EXPECT_EQ(compared, 11);  // all but TH1F, TH1 and TAttMarker, whose versions are newer here

   // TH1 version 8 is version 7 with fStatOverflows appended.
   std::vector<std::string> th1v7 = MemberNames(*ref.findInfo("TH1"));
   th1v7.push_back("fStatOverflows");
   EXPECT_EQ(MemberNames(*ours.findInfo("TH1")), th1v7);
}

TEST_F(RootIoStreamerInfo, ReaderDecodesTheHistogramsOfAFileWrittenByRoot)
{
   if (access(kReferenceFile, R_OK) != 0) {
      GTEST_SKIP() << kReferenceFile << " is not available";
   }
   const rootread::RootFile ref(kReferenceFile);
   const std::vector<std::pair<std::string, std::string>> expected{
      {"one", "numero uno"}, {"two", "numero dos"}, {"three", "numero tres"}};
   ASSERT_EQ(ref.keys().size(), expected.size());
   for (size_t i = 0; i < expected.size(); ++i) {
      const rootread::Object h = ref.readObject(ref.keys()[i]);
      SCOPED_TRACE(expected[i].first);
      EXPECT_EQ(h.text("fName"), expected[i].first);
      EXPECT_EQ(h.text("fTitle"), expected[i].second);
      // These objects have an older class version than the samples above, so decoding them depends
      // on the descriptions in their own file.
      EXPECT_EQ(h.version, 2);
      const std::vector<double>& bins = h.numbers("TArrayF");
      ASSERT_EQ(bins.size(), h.number("fNcells"));
      EXPECT_EQ(h.nested("fXaxis").number("fNbins") + 2, bins.size());
      // unit fills inside the range: sum of the regular bins = sum of weights = entries
      double regular = 0;
      // Skips the underflow at index 0 and the overflow at the end: 12 cells sum bins 1 to 10.
      // Writing b + 1 < size() avoids subtracting from an unsigned size, which would wrap for an
      // empty array.
      for (size_t b = 1; b + 1 < bins.size(); ++b)
         regular += bins[b];
      EXPECT_EQ(regular, h.number("fTsumw"));
      EXPECT_EQ(regular, h.number("fEntries"));
   }
}

}  // namespace
