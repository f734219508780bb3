/*
 * Fill colour and style as plain numbers, inherited by TH1 next to its line and marker attributes;
 * the setters store the value given without checking it.
 */
#ifndef ROOTIO_TAttFill_h
#define ROOTIO_TAttFill_h

#include "RtypesCore.h"

class TBuffer;

class TAttFill {
public:
   TAttFill() = default;
   TAttFill(Short_t color, Short_t style) : fFillColor(color), fFillStyle(style) {}
   Short_t GetFillColor() const { return fFillColor; }
   Short_t GetFillStyle() const { return fFillStyle; }
   void SetFillColor(Short_t c) { fFillColor = c; }
   void SetFillStyle(Short_t s) { fFillStyle = s; }
   void Streamer(TBuffer& b) const;

protected:
   Short_t fFillColor = 1;
   Short_t fFillStyle = 0;
};

#endif
