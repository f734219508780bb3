/*
 * Line colour, style and width as plain numbers, inherited by TH1; the setters store the value
 * given without checking it.
 */
#ifndef ROOTIO_TAttLine_h
#define ROOTIO_TAttLine_h

#include "RtypesCore.h"

class TBuffer;

class TAttLine {
public:
   TAttLine() = default;
   /* All three arguments have the same type, so the compiler can't catch a swapped order. */
   TAttLine(Short_t color, Short_t style, Short_t width) : fLineColor(color), fLineStyle(style), fLineWidth(width) {}
   Short_t GetLineColor() const { return fLineColor; }
   Short_t GetLineStyle() const { return fLineStyle; }
   Short_t GetLineWidth() const { return fLineWidth; }
   void SetLineColor(Short_t c) { fLineColor = c; }
   void SetLineStyle(Short_t s) { fLineStyle = s; }
   void SetLineWidth(Short_t w) { fLineWidth = w; }
   void Streamer(TBuffer& b) const;

protected:
   Short_t fLineColor = 1;
   Short_t fLineStyle = 1;
   Short_t fLineWidth = 1;
};

#endif
