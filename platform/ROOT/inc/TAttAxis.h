/*
 * Mixin that gives TAxis its drawing settings as plain values; the setters store what they are
 * given without a range check.
 */
#ifndef ROOTIO_TAttAxis_h
#define ROOTIO_TAttAxis_h

#include "RtypesCore.h"

class TBuffer;

// Drawing attributes of an axis, with ROOT 6's default style values.
class TAttAxis {
public:
   Int_t GetNdivisions() const { return fNdivisions; }
   void SetNdivisions(Int_t n) { fNdivisions = n; }
   Float_t GetTitleOffset() const { return fTitleOffset; }
   void SetTitleOffset(Float_t o) { fTitleOffset = o; }
   void Streamer(TBuffer& b) const;

protected:
   // Packed as 10000*n3 + 100*n2 + n1, so 510 means n1 = 10, n2 = 5 and n3 = 0.
   Int_t fNdivisions = 510;
   Short_t fAxisColor = 1;
   Short_t fLabelColor = 1;
   Short_t fLabelFont = 42;
   Float_t fLabelOffset = 0.005f;
   Float_t fLabelSize = 0.035f;
   Float_t fTickLength = 0.03f;
   Float_t fTitleOffset = 1.0f;
   Float_t fTitleSize = 0.035f;
   Short_t fTitleColor = 1;
   Short_t fTitleFont = 42;
};

#endif
