// TFile as a program uses it: ownership of the histograms created while the
// file is the current directory, Write/Close, recreate, cycles, and the
// failures (folder not writable, disk full) that must leave no file that
// looks complete.
#include "RootFileReader.h"
#include "TError.h"
#include "TFile.h"
#include "TH1F.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The error handler is a plain function and cannot reach the fixture, so the running test
// publishes its message list here. It is null between tests, and messages arriving then are
// dropped.
std::vector<std::string>* gMessages = nullptr;

// Stores a message as "location: text", the form the tests compare with. Level and abort flag are
// ignored, so an error neither prints nor ends the test program.
void CollectMessages(Int_t, Bool_t, const char* location, const char* msg)
{
   if (gMessages) gMessages->push_back(std::string(location) + ": " + msg);
}

// True for a folder as well as a file, and false whenever stat fails, for instance because a
// parent folder is missing.
bool Exists(const std::string& path)
{
   struct stat st;
   return stat(path.c_str(), &st) == 0;
}

// readdir promises no order, so compare the result directly only when at most one name is
// expected. A folder that cannot be opened gives the same empty list as an empty one.
std::vector<std::string> FolderEntries(const std::string& dir)
{
   std::vector<std::string> names;
   if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
         if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      closedir(d);
   }
   return names;
}

// Joins name and cycle the way ROOT writes them, such as "h;2", in the order of the keys list.
std::vector<std::string> KeyNames(const rootread::RootFile& f)
{
   std::vector<std::string> names;
   for (const rootread::Key& k : f.keys())
      names.push_back(k.name + ";" + std::to_string(k.cycle));
   return names;
}

int gDeleted = 0;
// Counts its destructor calls, which shows that the file really deletes the histograms it owns.
// The counter is global, so a test must reset it before use.
struct CountedHist : TH1F {
   using TH1F::TH1F;
   ~CountedHist() override { ++gDeleted; }
};

// Gives each test its own folder and collects the error messages it causes, so a test can check
// both exactly what is left on disk and what was reported.
class RootIoFile : public ::testing::Test {
protected:
   void SetUp() override
   {
      char tmpl[] = "/tmp/rootio-file-XXXXXX";
      dir = mkdtemp(tmpl);
      // The current directory is global state, so each test starts from memory, whatever an
      // earlier one left behind.
      gDirectory = TDirectory::MemoryDirectory();
      gMessages = &messages;
      previous = SetErrorHandler(CollectMessages);
   }
   void TearDown() override
   {
      // Restored first, because the message list is destroyed together with the fixture.
      SetErrorHandler(previous);
      gMessages = nullptr;
      // unlink does not remove folders, so a test that creates one must remove it itself, or the
      // rmdir below fails.
      for (const std::string& name : FolderEntries(dir))
         unlink((dir + "/" + name).c_str());
      rmdir(dir.c_str());
   }
   std::string Path(const std::string& name) const { return dir + "/" + name; }

   std::string dir;
   std::vector<std::string> messages;
   ErrorHandlerFunc_t previous = nullptr;
};

TEST_F(RootIoFile, HistogramsCreatedInAFileBelongToItAndAreWrittenAndDeletedByIt)
{
   // Created before the file is opened, so it belongs to the memory directory; the file must
   // neither write it nor delete it, and the test does so at the end.
   TH1F* before = new TH1F("before", "in memory", 10, 0, 1);
   gDeleted = 0;
   const std::string path = Path("own.root");
   {
      TFile f(path.c_str(), "recreate", "", 1);
      ASSERT_FALSE(f.IsZombie());
      EXPECT_EQ(gDirectory, &f);
      auto* a = new CountedHist("a", "first", 10, 0, 1);
      auto* b = new CountedHist("b", "second", 10, 0, 1);
      EXPECT_EQ(a->GetDirectory(), &f);
      EXPECT_EQ(f.FindObject("b"), b);
      EXPECT_EQ(before->GetDirectory(), TDirectory::MemoryDirectory());
      EXPECT_GT(f.Write(), 0);
      EXPECT_FALSE(Exists(path)) << "the file appears only once complete";
      // Close deletes the histograms of the file, so a and b dangle from here on. It also gives
      // the file its final name and makes the memory directory current again.
      f.Close();
      EXPECT_EQ(gDeleted, 2);
      EXPECT_EQ(gDirectory, TDirectory::MemoryDirectory());
   }
   EXPECT_TRUE(messages.empty());
   const rootread::RootFile f(path);
   EXPECT_EQ(KeyNames(f), (std::vector<std::string>{"a;1", "b;1"}));
   EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"own.root"});
   delete before;
}

TEST_F(RootIoFile, RenamedClonesAreWrittenUnderTheirNewNames)
{
   const std::string path = Path("clone.root");
   TFile f(path.c_str(), "recreate", "", 1);
   auto* data = new TH1F("data", "data", 4, 0, 4);
   data->Fill(1);
   // An empty name keeps that of the original, so for a moment the directory holds two objects
   // called "data", and a lookup must still find the first.
   auto* ratio = static_cast<TH1F*>(data->Clone(""));
   EXPECT_EQ(f.FindObject("data"), data) << "the clone must not displace the original";
   ratio->SetName("ratio");
   EXPECT_EQ(ratio->GetDirectory(), &f);
   f.Write();
   f.Close();
   EXPECT_EQ(KeyNames(rootread::RootFile(path)), (std::vector<std::string>{"data;1", "ratio;1"}));
}

TEST_F(RootIoFile, WritingTwiceAddsCyclesHighestFirst)
{
   const std::string path = Path("cycles.root");
   {
      TFile f(path.c_str(), "recreate");
      auto* h = new TH1F("h", "t", 4, 0, 4);
      // The first Write stores the histogram empty and the second stores it with one entry. The
      // second adds a key with cycle 2 instead of replacing the first, so keys()[0] has one entry
      // and keys()[1] has none.
      f.Write();
      h->Fill(1);
      f.Write();
   }  // the destructor closes the file
   const rootread::RootFile f(path);
   EXPECT_EQ(KeyNames(f), (std::vector<std::string>{"h;2", "h;1"}));
   EXPECT_EQ(f.readObject(f.keys()[0]).number("fEntries"), 1);
   EXPECT_EQ(f.readObject(f.keys()[1]).number("fEntries"), 0);
}

TEST_F(RootIoFile, RecreateReplacesAnOlderFileAndNewRefusesIt)
{
   const std::string path = Path("old.root");
   // The temporary stream closes at the end of the statement, so the content is on disk before
   // TFile looks at the path.
   std::ofstream(path) << "not a ROOT file";
   {
      TFile refused(path.c_str(), "NEW");
      EXPECT_TRUE(refused.IsZombie());
      EXPECT_FALSE(refused.IsOpen());
   }
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(messages[0], "TFile::TFile: file " + path + " already exists");
   {
      TFile f(path.c_str(), "RECREATE", "a title", 0);
      ASSERT_FALSE(f.IsZombie());
      std::ifstream older(path);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "not a ROOT file")
          << "the older file stays until the new one is complete";
      // Needs no delete: the file is the current directory and takes ownership. Its destructor
      // then closes it and replaces the older file.
      new TH1F("h", "t", 4, 0, 4);
      f.Write();
   }
   const rootread::RootFile f(path);
   EXPECT_EQ(f.directory().title, "a title");
   EXPECT_EQ(KeyNames(f), std::vector<std::string>{"h;1"});
}

// The reason is the system's text for the errno of the failed open, which the error message quotes
// in parentheses.
struct UnwritableCase {
   const char* what;
   std::string path;
   const char* reason;
};

TEST_F(RootIoFile, AFileThatCannotBeCreatedIsAZombieNamedInTheError)
{
   const std::string plainFile = Path("plain");
   std::ofstream(plainFile) << "x";
   for (const UnwritableCase& c : std::vector<UnwritableCase>{
           {"missing folder", Path("missing/out.root"), "No such file or directory"},
           {"folder is a file", plainFile + "/out.root", "Not a directory"},
        }) {
      SCOPED_TRACE(c.what);
      // The list collects over the whole test, and messages[0] must be the first one of this case.
      messages.clear();
      TFile f(c.path.c_str(), "recreate", "", 1);
      EXPECT_TRUE(f.IsZombie());
      // A file that failed to open does not become the current directory. The histogram therefore
      // lands in memory, and the test has to delete it.
      EXPECT_EQ(gDirectory, TDirectory::MemoryDirectory());
      auto* h = new TH1F("h", "t", 4, 0, 4);
      EXPECT_EQ(h->GetDirectory(), TDirectory::MemoryDirectory());
      EXPECT_EQ(f.Write(), 0);
      f.Close();
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages[0], "TFile::TFile: file " + c.path + " can not be opened for writing (" + c.reason + ")");
      EXPECT_FALSE(Exists(c.path));
      delete h;
   }
   EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"plain"});
}

TEST_F(RootIoFile, ReadingAndUpdatingAreRefused)
{
   TFile f(Path("r.root").c_str(), "READ");
   EXPECT_TRUE(f.IsZombie());
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_NE(messages[0].find("not supported"), std::string::npos);
}

struct Message {
   Int_t level;
   std::string location, text;
};
// Filled in the child process only, so the parent's copy stays empty.
std::vector<Message> gHeld;

void HoldMessage(Int_t level, Bool_t, const char* location, const char* msg) { gHeld.push_back({level, location, msg}); }

// Runs in a child process whose file-size limit stands for a full disk.  The
// limit also applies to the file capturing stderr, so the messages are held
// back until it is lifted again.
void WriteUnderFileSizeLimit(const std::string& path, rlim_t limit)
{
   // By default, writing past the limit kills the process. With the signal ignored, the write
   // fails with EFBIG instead, whose text is "File too large".
   signal(SIGXFSZ, SIG_IGN);
   // Only the soft limit is lowered. The hard limit stays unlimited, so the process may raise the
   // soft one again below.
   rlimit rl{limit, RLIM_INFINITY};
   setrlimit(RLIMIT_FSIZE, &rl);
   SetErrorHandler(HoldMessage);
   TFile f(path.c_str(), "recreate", "", 0);
   // Each histogram has 1002 cells of 4 bytes, so 20 of them need at least 80160 bytes, far beyond
   // a limit of 20000. This holds because the file is uncompressed; nearly empty bins would
   // otherwise shrink a great deal.
   for (int i = 0; i < 20; ++i) {
      auto* h = new TH1F(("h" + std::to_string(i)).c_str(), "t", 1000, 0, 1);
      h->Fill(0.5);
   }
   const int written = f.Write();
   // Read before Close, so it shows that the failure was already known after Write.
   const bool flagged = f.TestBit(TFile::kWriteError);
   f.Close();
   rl.rlim_cur = RLIM_INFINITY;
   setrlimit(RLIMIT_FSIZE, &rl);
   for (const Message& m : gHeld)
      DefaultErrorHandler(m.level, kFALSE, m.location.c_str(), m.text.c_str());
   std::fprintf(stderr, "written=%d flagged=%d\n", written, int(flagged));
   // Leaves with code 0 even though the write failed, because the tests judge the failure by the
   // messages on stderr.
   std::exit(0);
}

TEST_F(RootIoFile, AFullDiskLeavesNoFileAndNamesItInTheError)
{
   SetErrorHandler(previous);  // the child reports on stderr
   const std::string path = Path("full.root");
   for (rlim_t limit : {rlim_t(50), rlim_t(20000)}) {  // while creating / while writing objects
      SCOPED_TRACE(limit);
      // The statement runs in a child process, so its limit and handler do not reach this one. The
      // pattern is a regular expression that may match anywhere in the child's stderr, hence the
      // escaped parentheses.
      EXPECT_EXIT(WriteUnderFileSizeLimit(path, limit), ::testing::ExitedWithCode(0),
                  "Error in <TFile::WriteBuffer>: error writing to file " + path + " \\(File too large\\)");
      EXPECT_FALSE(Exists(path));
      EXPECT_TRUE(FolderEntries(dir).empty()) << "no temporary file left behind";
   }
   // Each EXPECT_EXIT checks one pattern, so the same run is repeated for the other messages.
   EXPECT_EXIT(WriteUnderFileSizeLimit(path, 20000), ::testing::ExitedWithCode(0),
               "Error in <TFile::Close>: file " + path + " is incomplete and was not created");
   EXPECT_EXIT(WriteUnderFileSizeLimit(path, 20000), ::testing::ExitedWithCode(0), "flagged=1");
}

TEST_F(RootIoFile, AFailedWriteLeavesAnOlderFileAsItWas)
{
   SetErrorHandler(previous);
   const std::string path = Path("kept.root");
   std::ofstream(path) << "older result";
   // The new content goes to a temporary file that takes the final name only on success, so a
   // failure does not touch the older file.
   EXPECT_EXIT(WriteUnderFileSizeLimit(path, 20000), ::testing::ExitedWithCode(0), "flagged=1");
   std::ifstream older(path);
   EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older result");
   EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"kept.root"});
}

TEST_F(RootIoFile, AnOutputNameThatIsAFolderIsReportedAndNotWritten)
{
   const std::string path = Path("taken.root");
   // The folder occupies the final name, while a temporary file can still be built beside it. The
   // failure therefore shows only in Close, when the finished file cannot take its name.
   ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
   {
      TFile f(path.c_str(), "recreate", "", 1);
      new TH1F("h", "t", 4, 0, 4);
      f.Write();
      f.Close();
      EXPECT_FALSE(f.IsWritten());
      EXPECT_TRUE(f.TestBit(TFile::kWriteError));
   }
   ASSERT_FALSE(messages.empty());
   EXPECT_EQ(messages.back(), "TFile::Close: file " + path + " is incomplete and was not created");
   EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"taken.root"}) << "no temporary file left behind";
   // The cleanup after the test only unlinks, which would leave this folder behind.
   rmdir(path.c_str());
}

// Two writers of one name at once (two programs in one folder) build under
// different temporary names; the file closed last is the one that stays, and
// it is complete.
TEST_F(RootIoFile, WritersOfTheSameNameAtOnceDoNotMeet)
{
   const std::string path = Path("same.root");
   {
      TFile first(path.c_str(), "recreate", "", 1);
      new TH1F("a", "first", 4, 0, 4);
      // Opening the second file makes it the current directory, so "b" goes to it while "a" stays
      // with the first.
      TFile second(path.c_str(), "recreate", "", 1);
      new TH1F("b", "second", 4, 0, 4);
      EXPECT_EQ(FolderEntries(dir).size(), 2u) << "two temporary files";
      first.Write();
      second.Write();
      first.Close();
      EXPECT_TRUE(first.IsWritten());
      // Read between the two Close calls: the first file is complete under the shared name
      // although the other is still being written.
      EXPECT_EQ(KeyNames(rootread::RootFile(path)), std::vector<std::string>{"a;1"});
      second.Close();
      EXPECT_TRUE(second.IsWritten());
   }
   EXPECT_EQ(KeyNames(rootread::RootFile(path)), std::vector<std::string>{"b;1"});
   EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"same.root"});
}

void WriteAndExitWithoutClosing(const std::string& path)
{
   // Never deleted, so no destructor closes the file; only the handling that runs at std::exit can
   // complete it and give it its name.
   auto* f = new TFile(path.c_str(), "recreate", "", 1);
   new TH1F("h", "t", 4, 0, 4);
   f->Write();
   std::exit(0);
}

TEST_F(RootIoFile, FilesLeftOpenAreClosedAtExit)
{
   const std::string path = Path("exit.root");
   EXPECT_EXIT(WriteAndExitWithoutClosing(path), ::testing::ExitedWithCode(0), "");
   EXPECT_EQ(KeyNames(rootread::RootFile(path)), std::vector<std::string>{"h;1"});
   EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"exit.root"});
}

TEST_F(RootIoFile, ObjectsOfTheMemoryDirectoryAreNotWritten)
{
   // With no file open the histogram belongs to the memory directory, so Write has nowhere to
   // store it: it returns 0 bytes and reports exactly one error.
   TH1F h("h", "t", 4, 0, 4);
   EXPECT_EQ(h.Write(), 0);
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(messages[0], "TROOT::WriteTObject: The current directory (Rint) is not associated with a file. The "
                          "object (h) has not been written.");
}

}  // namespace
