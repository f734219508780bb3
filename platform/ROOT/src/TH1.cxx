/*
 * Keeps the axes, running sums, errors, titles and directory membership of a histogram, and writes
 * them to a buffer. Bin contents are reached through AddBinContent, UpdateBinContent and
 * RetrieveBinContent, since their storage sits in the concrete class. A fill changes one cell and,
 * inside the axis range, four running sums. GetStats returns these sums, or rebuilds them from the
 * bins when fTsumw is 0 while fEntries is positive. If fSumw2 has a size it holds the squared
 * error of each cell; otherwise the error is sqrt(|content|). Code that changes bins has to keep
 * the sums and fSumw2 in step.
 */
#include "TH1.h"

#include "TBuffer.h"
#include "TDirectory.h"
#include "TError.h"

#include <algorithm>
#include <cmath>
#include <string>

Bool_t TH1::fgAddDirectory = kTRUE;

namespace {
// Gives for example "TH1F::Scale". The string is a temporary, so its c_str() may be used only
// within the calling expression.
std::string Location(const TH1* h, const char* method)
{
   return std::string(h->ClassName()) + "::" + method;
}

// Only the option is lowered, so word must be given in lower case. The match is by substring:
// "NOSW2 width" contains both "nosw2" and "width".
Bool_t HasOption(Option_t* option, const char* word)
{
   std::string opt = option ? option : "";
   std::transform(opt.begin(), opt.end(), opt.begin(), [](unsigned char c) { return std::tolower(c); });
   return opt.find(word) != std::string::npos;
}

// Replaces every occurrence of from by to.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to)
{
   // The search resumes behind the inserted text, so a replacement that contains from cannot loop
   // forever. from must not be empty.
   for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
      s.replace(pos, from.size(), to);
   return s;
}
}  // namespace

TH1::TH1() : TAttLine(602, 1, 1), TAttFill(0, 1001), TAttMarker(1, 1, 1)
{
   fXaxis.SetName("xaxis");
   fYaxis.SetName("yaxis");
   fZaxis.SetName("zaxis");
   fYaxis.SetTitleOffset(0);
}

// Delegates to the default constructor, which attaches to no directory, then sets name and axis
// before attaching. The bin array is not sized here; the derived constructor does that from
// fNcells.
TH1::TH1(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup) : TH1()
{
   fName = name ? name : "";
   SetTitle(title);
   if (nbinsx <= 0) {
      Warning("TH1::TH1", "nbins is <=0 - set to nbins = 1");
      nbinsx = 1;
   }
   fXaxis.Set(nbinsx, xlow, xup);
   // Cell 0 takes the underflow and cell nbinsx + 1 the overflow, so 10 bins need 12 cells.
   fNcells = nbinsx + 2;
   // A new histogram replaces one of the same name in the directory's list.
   AttachToCurrentDirectory(kTRUE);
}

TH1::~TH1()
{
   // Without this the directory would keep a pointer to a destroyed histogram.
   if (fDirectory) fDirectory->Remove(this);
}

void TH1::AttachToCurrentDirectory(Bool_t replace)
{
   // The old pointer is dropped without telling its directory, so callers must have detached the
   // histogram first, as Copy does.
   fDirectory = nullptr;
   if (fgAddDirectory && gDirectory) {
      fDirectory = gDirectory;
      SetBit(kMustCleanup);
      fDirectory->Append(this, replace);
   }
}

void TH1::AddDirectory(Bool_t add) { fgAddDirectory = add; }
Bool_t TH1::AddDirectoryStatus() { return fgAddDirectory; }

// A null dir leaves the histogram without a directory. Passing the present directory changes
// nothing, not even its place in the list.
void TH1::SetDirectory(TDirectory* dir)
{
   if (fDirectory == dir) return;
   if (fDirectory) fDirectory->Remove(this);
   fDirectory = dir;
   if (fDirectory) {
      SetBit(kMustCleanup);
      fDirectory->Append(this);
   }
}

// Copies everything but the bin contents, which the concrete class must copy itself. The target
// ends up in the current directory, not in that of the source, or in none if automatic adding is
// off.
void TH1::Copy(TH1& obj) const
{
   // The target leaves its directory while it still has its old name, before the TNamed assignment
   // below changes it.
   if (obj.fDirectory) {
      obj.fDirectory->Remove(&obj);
      obj.fDirectory = nullptr;
   }
   static_cast<TNamed&>(obj) = static_cast<const TNamed&>(*this);
   static_cast<TAttLine&>(obj) = *this;
   static_cast<TAttFill&>(obj) = *this;
   static_cast<TAttMarker&>(obj) = *this;
   obj.fNcells = fNcells;
   obj.fXaxis = fXaxis;
   obj.fYaxis = fYaxis;
   obj.fZaxis = fZaxis;
   obj.fBarOffset = fBarOffset;
   obj.fBarWidth = fBarWidth;
   obj.fEntries = fEntries;
   obj.fTsumw = fTsumw;
   obj.fTsumw2 = fTsumw2;
   obj.fTsumwx = fTsumwx;
   obj.fTsumwx2 = fTsumwx2;
   obj.fMaximum = fMaximum;
   obj.fMinimum = fMinimum;
   obj.fNormFactor = fNormFactor;
   obj.fContour = fContour;
   obj.fSumw2 = fSumw2;
   obj.fOption = fOption;
   obj.fBinStatErrOpt = fBinStatErrOpt;
   obj.fStatOverflows = fStatOverflows;
   // A copy still has the original's name: it must not displace the original.
   obj.AttachToCurrentDirectory(kFALSE);
}

Int_t TH1::Fill(Double_t x)
{
   fEntries++;
   const Int_t bin = fXaxis.FindBin(x);
   AddBinContent(bin);
   if (fSumw2.GetSize()) ++fSumw2[bin];
   // Underflow and overflow count in fEntries and in their cell, but stay out of the running sums,
   // so they do not affect mean or deviation.
   if (bin == 0 || bin > fXaxis.GetNbins()) return -1;
   ++fTsumw;
   ++fTsumw2;
   fTsumwx += x;
   fTsumwx2 += x * x;
   return bin;
}

Int_t TH1::Fill(Double_t x, Double_t w)
{
   fEntries++;
   const Int_t bin = fXaxis.FindBin(x);
   // The first non-unit weight switches the errors to sums of squared weights.
   if (!fSumw2.GetSize() && w != 1.0) Sumw2();
   // Sumw2 has to run before the content changes, because it seeds from the contents. After three
   // unit fills and one of weight 2, the cell gets 3 + 4 = 7; seeding after the fill would give 5
   // + 4 = 9.
   if (fSumw2.GetSize()) fSumw2[bin] += w * w;
   AddBinContent(bin, w);
   if (bin == 0 || bin > fXaxis.GetNbins()) return -1;
   fTsumw += w;
   fTsumw2 += w * w;
   fTsumwx += w * x;
   fTsumwx2 += w * x * x;
   return bin;
}

// Turning the array off makes GetBinError fall back to sqrt(|content|). Turning it on twice only
// warns and leaves the stored squares alone.
void TH1::Sumw2(Bool_t flag)
{
   if (!flag) {
      fSumw2.Set(0);
      return;
   }
   if (fSumw2.GetSize() == fNcells) {
      Warning(Location(this, "Sumw2").c_str(), "Sum of squares of weights structure already created");
      return;
   }
   fSumw2.Set(fNcells);
   // Unit-weight fills made so far contribute w^2 = w per fill.
   if (fEntries > 0)
      for (Int_t i = 0; i < fNcells; ++i)
         fSumw2[i] = std::fabs(RetrieveBinContent(i));
}

Bool_t TH1::Divide(const TH1* h1)
{
   if (!h1) {
      Error(Location(this, "Divide").c_str(), "Input histogram passed does not exist (NULL).");
      return kFALSE;
   }
   if (h1->GetNbinsX() != GetNbinsX() || h1->fNcells != fNcells) {
      Error(Location(this, "Divide").c_str(), "Attempt to divide histograms with different number of bins");
      return kFALSE;
   }
   // Different limits are only reported: the division goes cell by cell and never looks at x.
   if (h1->fXaxis.GetXmin() != fXaxis.GetXmin() || h1->fXaxis.GetXmax() != fXaxis.GetXmax())
      Warning(Location(this, "Divide").c_str(), "Attempt to divide histograms with different axis limits");

   // This must happen before the loop, while the contents are still those of the numerator.
   if (fSumw2.GetSize() == 0 && h1->GetSumw2N() != 0) Sumw2();
   for (Int_t i = 0; i < fNcells; ++i) {
      const Double_t c0 = RetrieveBinContent(i);
      const Double_t c1 = h1->RetrieveBinContent(i);
      // An empty denominator cell gives 0 instead of infinity or NaN, and its error is set to 0
      // below.
      UpdateBinContent(i, c1 ? c0 / c1 : 0);
      if (fSumw2.GetSize()) {
         if (c1 == 0) {
            fSumw2[i] = 0;
            continue;
         }
         // sigma^2(a/b) = (sigma_a^2 b^2 + sigma_b^2 a^2) / b^4
         const Double_t c1sq = c1 * c1;
         // c0 is the numerator saved before the cell was overwritten. With a = 6, b = 3 and
         // squared errors 6 and 3 this gives (6*9 + 3*36) / 81 = 2.
         fSumw2[i] = (GetBinErrorSqUnchecked(i) * c1sq + h1->GetBinErrorSqUnchecked(i) * c0 * c0) / (c1sq * c1sq);
      }
   }
   // The sums of a quotient do not follow from the old sums, so they are rebuilt from the new
   // bins.
   ResetStats();
   return kTRUE;
}

void TH1::Scale(Double_t c1, Option_t* option)
{
   // Checked before anything is modified, so a refused call has no partial effect.
   if (HasOption(option, "width")) {
      Error(Location(this, "Scale").c_str(), "option \"width\" is not supported; histogram %s left unchanged",
            GetName());
      return;
   }
   // Errors of a scaled histogram can no longer be derived from its contents.
   if (!HasOption(option, "nosw2") && fSumw2.GetSize() == 0) Sumw2();
   // The sums are taken before the bins change: when they have to be
   // recomputed from the bins (after SetBinContent), taking them afterwards
   // would apply the factor twice.
   Double_t s[kNstat] = {0};
   GetStats(s);
   for (Int_t i = 0; i < fNcells; ++i)
      UpdateBinContent(i, c1 * RetrieveBinContent(i));
   // Squared errors scale with the square of the factor: content 4 with squared error 4, scaled by
   // 0.5, becomes 2 with squared error 1.
   for (Int_t i = 0; i < fSumw2.GetSize(); ++i)
      fSumw2[i] *= c1 * c1;
   s[0] *= c1;
   s[1] *= c1 * c1;
   s[2] *= c1;
   s[3] *= c1;
   PutStats(s);
   // Limits set for the old contents would not fit the scaled ones.
   SetMinimum();
   SetMaximum();
}

// Bin contents are left to the derived class, which clears its array after calling this.
void TH1::Reset(Option_t*)
{
   fSumw2.Reset();
   fEntries = fTsumw = fTsumw2 = fTsumwx = fTsumwx2 = 0;
   fMaximum = fMinimum = -1111;
}

Double_t TH1::Integral(Option_t* option) const
{
   return Integral(fXaxis.GetFirst(), fXaxis.GetLast(), option);
}

Double_t TH1::Integral(Int_t binx1, Int_t binx2, Option_t* option) const
{
   const Int_t ncells = GetNbinsX() + 2;
   if (binx1 < 0) binx1 = 0;
   // An end before the start means up to and including the overflow. With 10 bins, Integral(3, 2)
   // sums cells 3 to 11 and Integral(0, -1) sums all 12.
   if (binx2 >= ncells || binx2 < binx1) binx2 = ncells - 1;
   const Bool_t width = HasOption(option, "width");
   Double_t sum = 0;
   for (Int_t bin = binx1; bin <= binx2; ++bin)
      sum += RetrieveBinContent(bin) * (width ? fXaxis.GetBinWidth(bin) : 1.0);
   return sum;
}

// Indices out of range are clamped to the flow cells: with 10 bins, -5 reads cell 0 and 40 reads
// cell 11.
Double_t TH1::GetBinContent(Int_t bin) const
{
   if (bin < 0) bin = 0;
   if (bin >= fNcells) bin = fNcells - 1;
   return RetrieveBinContent(bin);
}

void TH1::SetBinContent(Int_t bin, Double_t content)
{
   // As in ROOT: counts as an entry and invalidates the running sums, which
   // are then recomputed from the bins when asked for.
   fEntries++;
   // Zero here with a positive fEntries is the state in which GetStats goes back to the bins.
   fTsumw = 0;
   if (bin < 0 || bin >= fNcells) return;
   UpdateBinContent(bin, content);
}

Double_t TH1::GetBinError(Int_t bin) const
{
   if (bin < 0) bin = 0;
   if (bin >= fNcells) bin = fNcells - 1;
   if (fSumw2.GetSize()) return std::sqrt(fSumw2[bin]);
   return std::sqrt(std::fabs(RetrieveBinContent(bin)));
}

void TH1::SetBinError(Int_t bin, Double_t error)
{
   if (bin < 0 || bin >= fNcells) return;
   // Creating the array first seeds the other cells from their contents if there are entries, so
   // setting one error does not zero theirs.
   if (!fSumw2.GetSize()) Sumw2();
   fSumw2[bin] = error * error;
}

void TH1::GetStats(Double_t* stats) const
{
   // Weights that cancel exactly, such as +1 and -1, also lead here. The stats array must have
   // room for four values.
   if (fTsumw == 0 && fEntries > 0) {
      for (Int_t i = 0; i < 4; ++i)
         stats[i] = 0;
      for (Int_t bin = 1; bin <= GetNbinsX(); ++bin) {
         // The bin centre stands for all fills of the bin, so rebuilt moments are coarser: a fill
         // at 0.2 in a bin from 0 to 1 counts as 0.5.
         const Double_t x = fXaxis.GetBinCenter(bin);
         const Double_t w = RetrieveBinContent(bin);
         const Double_t err = GetBinError(bin);
         stats[0] += w;
         stats[1] += err * err;
         stats[2] += w * x;
         stats[3] += w * x * x;
      }
   } else {
      stats[0] = fTsumw;
      stats[1] = fTsumw2;
      stats[2] = fTsumwx;
      stats[3] = fTsumwx2;
   }
}

void TH1::PutStats(Double_t* stats)
{
   fTsumw = stats[0];
   fTsumw2 = stats[1];
   fTsumwx = stats[2];
   fTsumwx2 = stats[3];
}

void TH1::ResetStats()
{
   Double_t stats[kNstat] = {0};
   fTsumw = 0;
   fEntries = 1;  // forces GetStats to recompute from the bins
   GetStats(stats);
   PutStats(stats);
   // fEntries was only a trigger and now gets a real value. Contents 3 and 1 with squared errors 9
   // and 1 give 4*4 / 10 = 1.6 entries.
   fEntries = std::fabs(fTsumw);
   // Weighted histograms count effective entries (sum w)^2 / sum w^2.
   if (fSumw2.GetSize() > 0 && fTsumw > 0 && stats[1] > 0) fEntries = stats[0] * stats[0] / stats[1];
}

Double_t TH1::GetEffectiveEntries() const
{
   Double_t s[kNstat] = {0};
   GetStats(s);
   return s[1] ? s[0] * s[0] / s[1] : std::fabs(s[0]);
}

// Runs over the regular bins only, whatever axis range is selected, and leaves out both flow
// cells.
Double_t TH1::GetSumOfWeights() const
{
   Double_t sum = 0;
   for (Int_t bin = 1; bin <= GetNbinsX(); ++bin)
      sum += RetrieveBinContent(bin);
   return sum;
}

Double_t TH1::GetMean(Int_t axis) const
{
   if (axis != 1) return 0;
   Double_t s[kNstat] = {0};
   GetStats(s);
   return s[0] == 0 ? 0 : s[2] / s[0];
}

Double_t TH1::GetStdDev(Int_t axis) const
{
   if (axis != 1) return 0;
   Double_t s[kNstat] = {0};
   GetStats(s);
   if (s[0] == 0) return 0;
   const Double_t mean = s[2] / s[0];
   // Rounding can push the difference slightly below 0, which would make sqrt return NaN. Fills at
   // 1 and 3 give 10/2 - 2*2 = 1.
   return std::sqrt(std::max(s[3] / s[0] - mean * mean, 0.0));
}

void TH1::SetName(const char* name)
{
   // Removed under the old name and appended under the new one, so the directory does not hold an
   // entry whose name changed in place.
   if (fDirectory) fDirectory->Remove(this);
   fName = name ? name : "";
   if (fDirectory) fDirectory->Append(this);
}

void TH1::SetTitle(const char* title)
{
   // "title;x;y;z": the parts after ';' are the axis titles; "#;" is a
   // literal ';' in any part.
   const std::string placeholder = "#semicolon";
   const std::string text = ReplaceAll(title ? title : "", "#;", placeholder);
   std::vector<std::string> parts;
   size_t start = 0;
   // At most three cuts are made, so the z part keeps any further ';': "t;x;y;a;b" gives the z
   // title "a;b".
   for (int i = 0; i < 3; ++i) {
      const size_t sc = text.find(';', start);
      if (sc == std::string::npos) break;
      parts.push_back(text.substr(start, sc - start));
      start = sc + 1;
   }
   // The rest is always added, so parts[0] exists even for a null title. Axes without a part keep
   // their title.
   parts.push_back(text.substr(start));
   auto restore = [&](const std::string& s) { return ReplaceAll(s, placeholder, ";"); };
   fTitle = restore(parts[0]);
   TAxis* axes[3] = {&fXaxis, &fYaxis, &fZaxis};
   for (size_t i = 1; i < parts.size(); ++i)
      axes[i - 1]->SetTitle(restore(parts[i]).c_str());
}

void TH1::Streamer(TBuffer& b) const
{
   // WriteVersion leaves room for a byte count that SetByteCount fills in at the end. The order
   // and width of the writes are the file format and must match the streamer description of this
   // class version.
   const UInt_t cnt = b.WriteVersion(8);
   TNamed::Streamer(b);
   TAttLine::Streamer(b);
   TAttFill::Streamer(b);
   TAttMarker::Streamer(b);
   b.WriteInt(fNcells);
   fXaxis.Streamer(b);
   fYaxis.Streamer(b);
   fZaxis.Streamer(b);
   b.WriteShort(fBarOffset);
   b.WriteShort(fBarWidth);
   b.WriteDouble(fEntries);
   b.WriteDouble(fTsumw);
   b.WriteDouble(fTsumw2);
   b.WriteDouble(fTsumwx);
   b.WriteDouble(fTsumwx2);
   b.WriteDouble(fMaximum);
   b.WriteDouble(fMinimum);
   b.WriteDouble(fNormFactor);
   fContour.Streamer(b);
   fSumw2.Streamer(b);
   b.WriteTString(fOption);
   // fFunctions: an empty TList streamed in place (the member is never null).
   const UInt_t listCnt = b.WriteVersion(5);
   TObject().Streamer(b);
   b.WriteTString("");
   b.WriteInt(0);
   b.SetByteCount(listCnt);
   b.WriteInt(0);         // fBufferSize
   // A zero presence byte means that no array values follow, in line with the size of 0 just
   // written.
   b.WriteUChar(0);       // fBuffer: absent
   b.WriteInt(fBinStatErrOpt);
   b.WriteInt(fStatOverflows);
   b.SetByteCount(cnt);
}
