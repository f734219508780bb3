// Writes the ROOT files that the JSROOT reader test reads back, and beside
// each <name>.root a <name>.json with what every key must decode to.
//   RootIoWriteJsrootCases <output folder>
#include "TFile.h"
#include "TH1F.h"
#include "TMath.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Seventeen significant digits are enough for a double to survive the trip through text unchanged:
// 0.1 becomes 0.10000000000000001. JSON has no form for NaN or infinity, so the value must be
// finite.
std::string Number(double v)
{
   char text[40];
   std::snprintf(text, sizeof text, "%.17g", v);
   return text;
}

// Escapes quotes and backslashes and passes other characters through, so names and titles must not
// contain control characters.
std::string Quoted(const std::string& s)
{
   std::string out = "\"";
   for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
   }
   return out + "\"";
}

// What a reader must find under one key: the histogram at the moment it was written.
std::string Expectation(const TH1F& h, int cycle, bool compressed)
{
   std::ostringstream js;
   js << "{\"name\":" << Quoted(h.GetName()) << ",\"cycle\":" << cycle << ",\"className\":\"TH1F\""
      << ",\"title\":" << Quoted(h.GetTitle()) << ",\"xtitle\":" << Quoted(h.GetXaxis()->GetTitle())
      << ",\"nbins\":" << h.GetNbinsX() << ",\"xmin\":" << Number(h.GetXaxis()->GetXmin())
      << ",\"xmax\":" << Number(h.GetXaxis()->GetXmax()) << ",\"compressed\":" << (compressed ? "true" : "false");
   Double_t s[TH1::kNstat];
   h.GetStats(s);
   js << ",\"entries\":" << Number(h.GetEntries()) << ",\"tsumw\":" << Number(s[0]) << ",\"tsumw2\":" << Number(s[1])
      << ",\"tsumwx\":" << Number(s[2]) << ",\"tsumwx2\":" << Number(s[3]);
   js << ",\"contents\":[";
   // Runs over the cells, not the bins: the first and last elements are underflow and overflow.
   for (int i = 0; i < h.GetNcells(); ++i)
      js << (i ? "," : "") << Number(h.GetBinContent(i));
   js << "],\"errors\":[";
   for (int i = 0; i < h.GetNcells(); ++i)
      js << (i ? "," : "") << Number(h.GetBinError(i));
   js << "],\"sumw2\":[";
   // Stays an empty array for a histogram without Sumw2; its errors above then derive from the
   // contents.
   for (int i = 0; i < h.GetSumw2N(); ++i)
      js << (i ? "," : "") << Number((*h.GetSumw2())[i]);
   js << "]}";
   return js.str();
}

// Pairs a ROOT file with the JSON that describes it. Construct it before the histograms, so that
// they attach to the file, then call write once per cycle and close last.
class CaseFile {
public:
   // Opening the TFile makes it the current directory, and "recreate" replaces an existing file. A
   // compress value of 0 stores objects raw.
   CaseFile(const std::string& folder, const std::string& name, int compress)
      : fJsonPath(folder + "/" + name + ".json"), fCompress(compress),
        fFile((folder + "/" + name + ".root").c_str(), "recreate", "", compress)
   {
   }
   TFile& file() { return fFile; }
   // Records the state of every histogram of the file, then writes them.
   bool write(int cycle)
   {
      // The cast is unchecked, so the file may hold TH1F objects only. The caller's cycle must
      // match the one ROOT assigns: 1 for the first write of a name, 2 for the next.
      for (TObject* obj : fFile.GetListOfObjects())
         fKeys.push_back({obj->GetName(), cycle, Expectation(*static_cast<TH1F*>(obj), cycle, fCompress > 0)});
      return fFile.Write() > 0;
   }
   // The keys list order: names as first written, each with its highest cycle first.
   bool close()
   {
      // Closing deletes the histograms the file owns, which is why write stored finished strings.
      // It also writes the last records, so the error bit is tested afterwards.
      fFile.Close();
      if (fFile.TestBit(TFile::kWriteError)) return false;
      std::vector<std::string> names;
      for (const Key& k : fKeys)
         if (std::find(names.begin(), names.end(), k.name) == names.end()) names.push_back(k.name);
      std::vector<std::string> order;
      // Walking the keys backwards puts the latest cycle first: a1, b1, a2, b2 becomes a2, a1, b2,
      // b1.
      for (const std::string& name : names)
         for (auto k = fKeys.rbegin(); k != fKeys.rend(); ++k)
            if (k->name == name) order.push_back(k->json);
      std::ofstream json(fJsonPath);
      json << "{\"keys\":[\n";
      for (size_t i = 0; i < order.size(); ++i)
         json << (i ? ",\n" : "") << order[i];
      json << "\n]}\n";
      return bool(json);
   }

private:
   std::string fJsonPath;
   int fCompress;
   struct Key {
      std::string name;
      int cycle;
      std::string json;
   };
   // In order of writing; close relies on this for both names and cycles.
   std::vector<Key> fKeys;
   TFile fFile;
};

// A smooth, reproducible angular distribution.
double Sample(int i) { return std::cos(2.399963 * i) * std::fabs(std::sin(0.7 * i)); }

bool WriteMainCases(const std::string& folder)
{
   CaseFile c(folder, "histograms", 1);
   // Not deleted here: the file owns it, as it does the other histograms created below.
   new TH1F("empty", "no entries;cos#theta;events", 101, -1, 1);

   auto* weighted = new TH1F("weighted", "weights and Sumw2", 101, -1, 1);
   auto* flows = new TH1F("flows", "under- and overflow", 20, -0.5, 0.5);
   auto* data = new TH1F("_cosOmegaHeliDataHist", "cos(#Theta) #omega heli data", 101, -1, 1);
   auto* mc = new TH1F("_cosOmegaHeliMcHist", "cos(#Theta) #omega heli MC", 101, -1, 1);
   auto* fit = new TH1F("_treimanYangFittedHist", "Treiman Yang angle fit result", 101, -TMath::Pi(), TMath::Pi());
   // Sample stays within -1 and 1, so "flows", with its range of -0.5 to 0.5, collects both
   // underflow and overflow.
   for (int i = 0; i < 3000; ++i) {
      const double x = Sample(i);
      weighted->Fill(x, 0.25 + 0.5 * std::fabs(x));
      flows->Fill(x);
      // Leaves out each third value, so 2000 of the 3000 are filled.
      if (i % 3) data->Fill(x);
      // The narrower spread leaves the outermost bins of mc empty, so the division below also
      // meets zero denominators.
      mc->Fill(0.8 * x);
      fit->Fill(TMath::Pi() * x, 1e-3 * (1 + x * x));
   }
   weighted->Fill(-5, 2);  // weighted underflow and overflow
   weighted->Fill(5, 3);
   // Called after the unit fills, so it starts from the contents, and before cloning, so the
   // clones inherit it.
   data->Sumw2();
   mc->Sumw2();
   // Carries the same name as data until SetName below, which must happen before the file is
   // written.
   auto* accCor = static_cast<TH1F*>(data->Clone(""));
   accCor->Divide(mc);
   accCor->SetName("_cosOmegaAccCorHist");
   accCor->SetTitle("cos(#Theta) #omega heli acc cor");
   auto* scaled = static_cast<TH1F*>(mc->Clone("scaledClone"));
   // Brings the clone to the same integral as data.
   scaled->Scale(data->Integral() / mc->Integral());
   fit->Scale(0.5);
   // 300 characters exceed what ROOT's one-byte string length can hold, so the title is stored
   // with the longer length form.
   new TH1F("longTitle", std::string(300, 't').c_str(), 3, 0, 3);
   // Varies bin count, range and number of fills. many0 gets a single fill of weight 1 and keeps
   // no Sumw2; from many1 on, the weight 2 starts it.
   for (int k = 0; k < 40; ++k) {
      auto* h = new TH1F(("many" + std::to_string(k)).c_str(), ("histogram number " + std::to_string(k)).c_str(),
                         10 + k, -1.0 * k, 2.0 + k);
      for (int i = 0; i <= k * 10; ++i)
         h->Fill(Sample(i) * (k + 1.5), 1 + (i % 2));
   }
   return c.write(1) && c.close();
}

bool WriteUncompressed(const std::string& folder)
{
   CaseFile c(folder, "uncompressed", 0);
   auto* h = new TH1F("plain", "stored raw;x", 101, -1, 1);
   for (int i = 0; i < 500; ++i)
      h->Fill(Sample(i));
   // Raw storage is covered for an empty histogram too.
   new TH1F("emptyRaw", "empty, stored raw", 5, 0, 1);
   return c.write(1) && c.close();
}

// The same names written twice: cycles 2 (listed first) and 1.
bool WriteCycles(const std::string& folder)
{
   CaseFile c(folder, "cycles", 1);
   auto* a = new TH1F("a", "cycled", 50, 0, 1);
   auto* b = new TH1F("b", "cycled too", 50, 0, 1);
   // In cycle 1, a has one entry and b is empty.
   a->Fill(0.3);
   if (!c.write(1)) return false;
   // The weight 2 starts Sumw2 between the writes, so the two cycles of a differ in structure as
   // well as in contents.
   a->Fill(0.6, 2);
   b->Fill(0.1);
   return c.write(2) && c.close();
}

}  // namespace

// Exits with 0 on success, 1 when a file could not be written and 2 on wrong usage.
int main(int argc, char** argv)
{
   if (argc != 2) {
      std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
      return 2;
   }
   const std::string folder = argv[1];
   // The result is not checked, since the folder may already exist.
   mkdir(folder.c_str(), 0777);
   // Stops at the first group that fails.
   const bool ok = WriteMainCases(folder) && WriteUncompressed(folder) && WriteCycles(folder);
   std::printf("%s: test files written to %s\n", ok ? "OK" : "FAILED", folder.c_str());
   return ok ? 0 : 1;
}
