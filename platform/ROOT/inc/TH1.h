#ifndef ROOTIO_TH1_h
#define ROOTIO_TH1_h

#include "TArrayD.h"
#include "TAttFill.h"
#include "TAttLine.h"
#include "TAttMarker.h"
#include "TAxis.h"
#include "TNamed.h"

#include <string>

class TDirectory;

// One-dimensional histogram with ROOT's semantics: cells 0 (underflow),
// 1..N, N+1 (overflow); optional per-cell sums of squared weights (Sumw2);
// running statistics sums over the regular bins.  The bin storage is the
// derived class's (TH1F: floats).
class TH1 : public TNamed, public TAttLine, public TAttFill, public TAttMarker {
public:
   enum { kNstat = 13 };
   enum EBinErrorOpt { kNormal = 0, kPoisson = 1, kPoisson2 = 2 };
   enum EStatOverflows { kIgnore = 0, kConsider = 1, kNeutral = 2 };

   ~TH1() override;

   const char* ClassName() const override { return "TH1"; }

   // Fill with weight 1 / w; returns the bin, or -1 for under- and overflow.
   virtual Int_t Fill(Double_t x);
   virtual Int_t Fill(Double_t x, Double_t w);
   // Starts keeping the sums of squared weights (flag false: drops them).
   virtual void Sumw2(Bool_t flag = kTRUE);
   Int_t GetSumw2N() const { return fSumw2.GetSize(); }
   const TArrayD* GetSumw2() const { return &fSumw2; }

   // this = this / h1, cell by cell, with Gaussian error propagation when
   // either histogram keeps Sumw2; false (and an error) if the bins differ.
   virtual Bool_t Divide(const TH1* h1);
   // Multiplies contents by c1 and errors by |c1|; option "nosw2" does not
   // create Sumw2 first.
   virtual void Scale(Double_t c1 = 1, Option_t* option = "");
   virtual void Reset(Option_t* option = "");

   // Sum of the contents of bins 1..N; "width" multiplies each by its width.
   virtual Double_t Integral(Option_t* option = "") const;
   virtual Double_t Integral(Int_t binx1, Int_t binx2, Option_t* option = "") const;

   virtual Double_t GetBinContent(Int_t bin) const;
   virtual void SetBinContent(Int_t bin, Double_t content);
   virtual Double_t GetBinError(Int_t bin) const;
   virtual void SetBinError(Int_t bin, Double_t error);
   virtual void AddBinContent(Int_t bin) = 0;
   virtual void AddBinContent(Int_t bin, Double_t w) = 0;

   Double_t GetEntries() const { return fEntries; }
   void SetEntries(Double_t n) { fEntries = n; }
   Double_t GetEffectiveEntries() const;
   Double_t GetSumOfWeights() const;
   Double_t GetMean(Int_t axis = 1) const;
   Double_t GetStdDev(Int_t axis = 1) const;
   Double_t GetRMS(Int_t axis = 1) const { return GetStdDev(axis); }
   // stats = {sum w, sum w^2, sum w x, sum w x^2}
   virtual void GetStats(Double_t* stats) const;
   virtual void PutStats(Double_t* stats);
   // Recomputes the statistics from the bin contents (bin centres).
   virtual void ResetStats();

   Int_t GetNbinsX() const { return fXaxis.GetNbins(); }
   Int_t GetNcells() const { return fNcells; }
   Int_t FindBin(Double_t x) const { return fXaxis.FindBin(x); }
   Int_t FindFixBin(Double_t x) const { return fXaxis.FindBin(x); }
   Double_t GetBinCenter(Int_t bin) const { return fXaxis.GetBinCenter(bin); }
   Double_t GetBinLowEdge(Int_t bin) const { return fXaxis.GetBinLowEdge(bin); }
   Double_t GetBinWidth(Int_t bin) const { return fXaxis.GetBinWidth(bin); }
   TAxis* GetXaxis() { return &fXaxis; }
   TAxis* GetYaxis() { return &fYaxis; }
   TAxis* GetZaxis() { return &fZaxis; }
   const TAxis* GetXaxis() const { return &fXaxis; }
   const TAxis* GetYaxis() const { return &fYaxis; }
   const TAxis* GetZaxis() const { return &fZaxis; }
   Double_t GetMaximumStored() const { return fMaximum; }
   Double_t GetMinimumStored() const { return fMinimum; }
   virtual void SetMaximum(Double_t maximum = -1111) { fMaximum = maximum; }
   virtual void SetMinimum(Double_t minimum = -1111) { fMinimum = minimum; }

   // The name moves the histogram to the end of its directory's list, as ROOT
   // does; the title "t;x;y;z" also sets the axis titles ("#;" is a ';').
   void SetName(const char* name) override;
   void SetTitle(const char* title) override;

   TDirectory* GetDirectory() const { return fDirectory; }
   // Moves the histogram to dir (nullptr: owned by nobody).
   virtual void SetDirectory(TDirectory* dir);
   // Whether new histograms attach to the current directory (default true).
   static void AddDirectory(Bool_t add = kTRUE);
   static Bool_t AddDirectoryStatus();

   void Streamer(TBuffer& b) const override;

protected:
   TH1();
   TH1(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup);
   // Copies everything into obj and attaches obj to the current directory.
   void Copy(TH1& obj) const;
   virtual Double_t RetrieveBinContent(Int_t bin) const = 0;
   virtual void UpdateBinContent(Int_t bin, Double_t content) = 0;
   Double_t GetBinErrorSqUnchecked(Int_t bin) const
   {
      return fSumw2.GetSize() ? fSumw2[bin] : RetrieveBinContent(bin);
   }

   Int_t fNcells = 0;
   TAxis fXaxis;
   TAxis fYaxis;
   TAxis fZaxis;
   Short_t fBarOffset = 0;
   Short_t fBarWidth = 1000;
   Double_t fEntries = 0;
   Double_t fTsumw = 0;
   Double_t fTsumw2 = 0;
   Double_t fTsumwx = 0;
   Double_t fTsumwx2 = 0;
   Double_t fMaximum = -1111;
   Double_t fMinimum = -1111;
   Double_t fNormFactor = 0;
   TArrayD fContour;
   TArrayD fSumw2;
   std::string fOption;
   Int_t fBinStatErrOpt = kNormal;
   Int_t fStatOverflows = kNeutral;
   TDirectory* fDirectory = nullptr;

private:
   void AttachToCurrentDirectory(Bool_t replace);
   static Bool_t fgAddDirectory;
};

#endif
