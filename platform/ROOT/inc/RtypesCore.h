// Basic ROOT type names, as ROOT code spells them.
#ifndef ROOTIO_RtypesCore_h
#define ROOTIO_RtypesCore_h

#include <cstdint>

// Plain aliases: Int_t and UInt_t follow the platform's int, which TBuffer writes as 4 bytes.
typedef char           Char_t;
typedef unsigned char  UChar_t;
typedef short          Short_t;
typedef unsigned short UShort_t;
typedef int            Int_t;
typedef unsigned int   UInt_t;
typedef long long      Long64_t;
typedef unsigned long long ULong64_t;
typedef float          Float_t;
typedef double         Double_t;
typedef bool           Bool_t;
typedef short          Version_t;
typedef const char     Option_t;

constexpr Bool_t kTRUE = true;
constexpr Bool_t kFALSE = false;

#ifndef BIT
// 1ULL makes the shift 64 bits wide, so n must lie in 0..63; BIT(14) is 16384.
#define BIT(n) (1ULL << (n))
#endif

#endif
