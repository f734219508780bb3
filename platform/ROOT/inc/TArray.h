#ifndef ROOTIO_TArray_h
#define ROOTIO_TArray_h

#include "RtypesCore.h"

// Base of the fixed-type arrays; their streamed form is the length and the
// values, with no version.
class TArray {
public:
   virtual ~TArray() = default;
   Int_t GetSize() const { return fN; }
   virtual void Set(Int_t n) = 0;

   Int_t fN = 0;
};

#endif
