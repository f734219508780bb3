/*
 * Maps values to equal-width bins between fXmin and fXmax and back, and writes the axis record;
 * bins 1 to fNbins are regular, 0 is underflow and fNbins + 1 is overflow.
 */
#include "TAxis.h"

#include "TBuffer.h"

void TAxis::Set(Int_t nbins, Double_t xmin, Double_t xmax)
{
   fNbins = nbins;
   fXmin = xmin;
   fXmax = xmax;
   fXbins.Set(0);
}

Int_t TAxis::FindBin(Double_t x) const
{
   if (x < fXmin) return 0;
   // The negated test also sends NaN to overflow. With 10 bins over 0 to 5, x = 1.2 gives 1 +
   // int(2.4) = bin 3.
   if (!(x < fXmax)) return fNbins + 1;
   return 1 + int(fNbins * (x - fXmin) / (fXmax - fXmin));
}

Double_t TAxis::GetBinLowEdge(Int_t bin) const
{
   return fXmin + (bin - 1) * GetBinWidth(bin);
}

Double_t TAxis::GetBinCenter(Int_t bin) const
{
   return fXmin + (bin - 0.5) * GetBinWidth(bin);
}

Double_t TAxis::GetBinWidth(Int_t) const
{
   return fNbins > 0 ? (fXmax - fXmin) / fNbins : 0;
}

void TAxis::Streamer(TBuffer& b) const
{
   const UInt_t cnt = b.WriteVersion(10);
   TNamed::Streamer(b);
   TAttAxis::Streamer(b);
   b.WriteInt(fNbins);
   b.WriteDouble(fXmin);
   b.WriteDouble(fXmax);
   fXbins.Streamer(b);
   b.WriteInt(0);        // fFirst: no display range
   b.WriteInt(0);        // fLast
   b.WriteUShort(0);     // fBits2
   b.WriteBool(kFALSE);  // fTimeDisplay
   b.WriteTString("");   // fTimeFormat
   b.WriteNullPointer();  // fLabels
   b.WriteNullPointer();  // fModLabs
   b.SetByteCount(cnt);
}
