#ifndef ROOTIO_TAxis_h
#define ROOTIO_TAxis_h

#include "TArrayD.h"
#include "TAttAxis.h"
#include "TNamed.h"

// An axis of equal bins: bin 0 is the underflow, 1..nbins the regular bins,
// nbins+1 the overflow.
class TAxis : public TNamed, public TAttAxis {
public:
   TAxis() = default;
   TAxis(Int_t nbins, Double_t xmin, Double_t xmax) { Set(nbins, xmin, xmax); }

   const char* ClassName() const override { return "TAxis"; }
   void Set(Int_t nbins, Double_t xmin, Double_t xmax);

   // x < xmin -> 0, x >= xmax (and NaN) -> nbins+1.
   Int_t FindBin(Double_t x) const;
   Int_t FindFixBin(Double_t x) const { return FindBin(x); }
   Double_t GetBinCenter(Int_t bin) const;
   Double_t GetBinLowEdge(Int_t bin) const;
   Double_t GetBinUpEdge(Int_t bin) const { return GetBinLowEdge(bin + 1); }
   Double_t GetBinWidth(Int_t bin) const;
   Int_t GetNbins() const { return fNbins; }
   Double_t GetXmin() const { return fXmin; }
   Double_t GetXmax() const { return fXmax; }
   Int_t GetFirst() const { return 1; }
   Int_t GetLast() const { return fNbins; }

   void Streamer(TBuffer& b) const override;

private:
   Int_t fNbins = 1;
   Double_t fXmin = 0;
   Double_t fXmax = 1;
   TArrayD fXbins;  // bin edges of variable bins; empty for equal bins
};

#endif
