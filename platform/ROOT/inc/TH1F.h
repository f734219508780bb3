/*
 * Joins the histogram logic of TH1 to the float storage of TArrayF: TH1 reaches its cells through
 * the virtual overrides here, which index the array directly, so bin must lie in 0..N+1.
 */
#ifndef ROOTIO_TH1F_h
#define ROOTIO_TH1F_h

#include "TArrayF.h"
#include "TH1.h"

// One-dimensional histogram of single-precision bin contents.
class TH1F : public TH1, public TArrayF {
public:
   TH1F();
   TH1F(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup);
   // Copies, as ROOT does, attach the copy to the current directory.
   TH1F(const TH1F& h1f);
   TH1F& operator=(const TH1F& h1f);
   ~TH1F() override;

   const char* ClassName() const override { return "TH1F"; }
   TObject* Clone(const char* newname = "") const override;
   // A float counts in ones only up to 16777216 (2^24); adding 1 there changes nothing.
   void AddBinContent(Int_t bin) override { ++GetArray()[bin]; }
   void AddBinContent(Int_t bin, Double_t w) override { GetArray()[bin] += Float_t(w); }
   void Reset(Option_t* option = "") override;
   void Streamer(TBuffer& b) const override;

protected:
   Double_t RetrieveBinContent(Int_t bin) const override { return Double_t(GetArray()[bin]); }
   void UpdateBinContent(Int_t bin, Double_t content) override { GetArray()[bin] = Float_t(content); }
};

#endif
