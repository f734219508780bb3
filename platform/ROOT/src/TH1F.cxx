/*
 * Adds float bin storage to TH1 by also deriving from TArrayF, so copying, resetting and streaming
 * handle the base part first and the array after it.
 */
#include "TH1F.h"

#include "TBuffer.h"

TH1F::TH1F() = default;

TH1F::TH1F(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup)
   : TH1(name, title, nbinsx, xlow, xup)
{
   // fNcells is set by the base constructor, so the array can be sized only now.
   TArrayF::Set(fNcells);
}

TH1F::TH1F(const TH1F& h1f) : TH1(), TArrayF()
{
   h1f.Copy(*this);
   static_cast<TArrayF&>(*this) = h1f;
}

TH1F& TH1F::operator=(const TH1F& h1f)
{
   if (this != &h1f) {
      h1f.Copy(*this);
      static_cast<TArrayF&>(*this) = h1f;
   }
   return *this;
}

TH1F::~TH1F() = default;

TObject* TH1F::Clone(const char* newname) const
{
   TH1F* copy = new TH1F(*this);
   if (newname && *newname) copy->SetName(newname);
   return copy;
}

void TH1F::Reset(Option_t* option)
{
   TH1::Reset(option);
   TArrayF::Reset();
}

void TH1F::Streamer(TBuffer& b) const
{
   const UInt_t cnt = b.WriteVersion(3);
   TH1::Streamer(b);
   TArrayF::Streamer(b);
   b.SetByteCount(cnt);
}
