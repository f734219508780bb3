/*
 * Writes the base classes, attributes and arrays that make up a histogram record, field by field
 * in file order. Most streamers open with WriteVersion, keep the returned position and pass it to
 * SetByteCount once their fields are out, so nested records close from the inside out. TObject and
 * the arrays carry no byte count, and a reader must know their length from their content.
 */
#include "TObject.h"

#include "TArrayD.h"
#include "TArrayF.h"
#include "TAttAxis.h"
#include "TAttFill.h"
#include "TAttLine.h"
#include "TAttMarker.h"
#include "TBuffer.h"
#include "TDirectory.h"
#include "TError.h"
#include "TNamed.h"

#include <string>

TObject::~TObject() = default;

TObject* TObject::Clone(const char*) const
{
   return new TObject(*this);
}

Int_t TObject::Write(const char* name, Int_t option, Int_t bufsize)
{
   return gDirectory->WriteTObject(this, name, "", bufsize);
}

void TObject::Streamer(TBuffer& b) const
{
   // kFALSE leaves out the byte count, so there is no SetByteCount call to match.
   b.WriteVersion(1, kFALSE);
   b.WriteUInt(fUniqueID);
   // Readers of ROOT before 6.30 take these two bits from the file; objects
   // without kNotDeleted are treated as already deleted there.
   b.WriteUInt((fBits & ~UInt_t(kIsReferenced)) | kIsOnHeap | kNotDeleted);
}

TObject* TNamed::Clone(const char* newname) const
{
   TNamed* copy = new TNamed(*this);
   // A null or empty name keeps the name of the original.
   if (newname && *newname) copy->SetName(newname);
   return copy;
}

void TNamed::Streamer(TBuffer& b) const
{
   const UInt_t cnt = b.WriteVersion(1);
   TObject::Streamer(b);
   b.WriteTString(fName);
   b.WriteTString(fTitle);
   b.SetByteCount(cnt);
}

void TAttLine::Streamer(TBuffer& b) const
{
   const UInt_t cnt = b.WriteVersion(2);
   b.WriteShort(fLineColor);
   b.WriteShort(fLineStyle);
   b.WriteShort(fLineWidth);
   b.SetByteCount(cnt);
}

void TAttFill::Streamer(TBuffer& b) const
{
   const UInt_t cnt = b.WriteVersion(2);
   b.WriteShort(fFillColor);
   b.WriteShort(fFillStyle);
   b.SetByteCount(cnt);
}

void TAttMarker::Streamer(TBuffer& b) const
{
   const UInt_t cnt = b.WriteVersion(3);
   b.WriteShort(fMarkerColor);
   b.WriteShort(fMarkerStyle);
   b.WriteFloat(fMarkerSize);
   b.SetByteCount(cnt);
}

void TAttAxis::Streamer(TBuffer& b) const
{
   const UInt_t cnt = b.WriteVersion(4);
   b.WriteInt(fNdivisions);
   b.WriteShort(fAxisColor);
   b.WriteShort(fLabelColor);
   b.WriteShort(fLabelFont);
   b.WriteFloat(fLabelOffset);
   b.WriteFloat(fLabelSize);
   b.WriteFloat(fTickLength);
   b.WriteFloat(fTitleOffset);
   b.WriteFloat(fTitleSize);
   b.WriteShort(fTitleColor);
   b.WriteShort(fTitleFont);
   b.SetByteCount(cnt);
}

void TArrayF::Streamer(TBuffer& b) const
{
   // The length goes first because a reader has nothing else to tell it how many values follow.
   b.WriteInt(fN);
   b.WriteFastArray(GetArray(), fN);
}

void TArrayD::Streamer(TBuffer& b) const
{
   b.WriteInt(fN);
   b.WriteFastArray(GetArray(), fN);
}
