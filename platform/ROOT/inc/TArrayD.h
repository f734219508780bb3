#ifndef ROOTIO_TArrayD_h
#define ROOTIO_TArrayD_h

#include "TArray.h"

#include <vector>

class TBuffer;

class TArrayD : public TArray {
public:
   TArrayD() = default;
   explicit TArrayD(Int_t n) { Set(n); }

   // Resizes to n values; kept values stay, new ones are 0.
   void Set(Int_t n) override
   {
      fValues.resize(n < 0 ? 0 : n, 0);
      fN = static_cast<Int_t>(fValues.size());
   }
   void Reset() { fValues.assign(fValues.size(), 0); }
   Double_t At(Int_t i) const { return fValues.at(i); }
   Double_t& operator[](Int_t i) { return fValues[i]; }
   Double_t operator[](Int_t i) const { return fValues[i]; }
   Double_t* GetArray() { return fValues.data(); }
   const Double_t* GetArray() const { return fValues.data(); }
   // Streamed form: the count and the values.
   void Streamer(TBuffer& b) const;

private:
   std::vector<Double_t> fValues;
};

#endif
