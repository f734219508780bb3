#ifndef ROOTIO_Rtypes_h
#define ROOTIO_Rtypes_h
#include "RtypesCore.h"
#endif
