/*
 * Marker colour, style and size as plain numbers, inherited by TH1; the setters store the value
 * given without checking it.
 */
#ifndef ROOTIO_TAttMarker_h
#define ROOTIO_TAttMarker_h

#include "RtypesCore.h"

class TBuffer;

class TAttMarker {
public:
   TAttMarker() = default;
   /* The size is a Float_t, unlike the two Short_t values before it, so fractional sizes are kept. */
   TAttMarker(Short_t color, Short_t style, Float_t size) : fMarkerColor(color), fMarkerStyle(style), fMarkerSize(size) {}
   Short_t GetMarkerColor() const { return fMarkerColor; }
   Short_t GetMarkerStyle() const { return fMarkerStyle; }
   Float_t GetMarkerSize() const { return fMarkerSize; }
   void SetMarkerColor(Short_t c) { fMarkerColor = c; }
   void SetMarkerStyle(Short_t s) { fMarkerStyle = s; }
   void SetMarkerSize(Float_t s) { fMarkerSize = s; }
   void Streamer(TBuffer& b) const;

protected:
   Short_t fMarkerColor = 1;
   Short_t fMarkerStyle = 1;
   Float_t fMarkerSize = 1;
};

#endif
