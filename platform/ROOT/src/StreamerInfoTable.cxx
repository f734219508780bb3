/*
 * Describes the layout of the histogram classes and their bases in a fixed table, and writes
 * chosen entries as the streamer-info list of a ROOT file. BuildInfos fills the table once, on the
 * first call of KnownStreamerInfos. StreamerInfoClosure extends a set of class names by what those
 * classes depend on and puts them in table order; WriteStreamerInfoList then writes one
 * TStreamerInfo for each name. Names should come from the closure, because the writer needs each
 * one to be in the table.
 */
#include "StreamerInfoTable.h"

#include <algorithm>

namespace RootIO {
namespace {

// Element type codes of TVirtualStreamerInfo.
enum : int {
   // kOffsetP is added to a basic type's code to mean a counted array of it: 40 + 8 = 48 for
   // doubles. kObjectp and kObjectP differ only in case; the table uses the first for the member
   // whose title starts with "->".
   kBase = 0, kShort = 2, kInt = 3, kFloat = 5, kCounter = 6, kDouble = 8, kUShort = 12, kUInt = 13,
   kBits = 15, kBool = 18, kOffsetP = 40, kObject = 61, kAny = 62, kObjectp = 63, kObjectP = 64,
   kTString = 65, kTObject = 66, kTNamed = 67
};

// Stored, not computed from the table, so editing an entry's elements does not update its
// checksum. Where a class has its own entry and also serves as a base, both places use the same
// constant and therefore agree.
constexpr uint32_t kSumTObject = 0x901bc02d, kSumTNamed = 0xdfb74a3c, kSumTAttLine = 0x94074549,
                   kSumTAttFill = 0xffd92a92, kSumTAttMarker = 0x291d8bec, kSumTAxis = 0x5a496e70,
                   kSumTAttAxis = 0x5c6fff3e, kSumTH1 = 0x1c3740c4, kSumTH1F = 0xe2939644,
                   kSumTArrayF = 0x5a0bf6f1, kSumTHashList = 0xcc7e49c1, kSumTList = 0x69c5c3bb,
                   kSumTSeqCollection = 0xfc6c3bc6, kSumTCollection = 0x57e3cb9c, kSumTString = 0x00017419;

// Fills the fields common to all kinds; Base and CountedDoubles add their extra ones afterwards.
StreamerElementDesc MakeElement(ElementKind kind, const char* name, const char* title, int type, int size,
                                const char* typeName)
{
   StreamerElementDesc e;
   e.kind = kind;
   e.name = name;
   e.title = title;
   e.type = type;
   e.size = size;
   e.typeName = typeName;
   return e;
}

// The version and checksum are those of the base class, not of the class that contains the
// element. TObject and TNamed bases pass their own type codes; other bases pass kBase.
StreamerElementDesc Base(const char* name, const char* title, int type, int version, uint32_t checksum)
{
   StreamerElementDesc e = MakeElement(ElementKind::Base, name, title, type, 0, "BASE");
   e.baseVersion = version;
   e.baseChecksum = checksum;
   return e;
}

StreamerElementDesc Basic(const char* name, const char* title, int type, int size, const char* typeName)
{
   return MakeElement(ElementKind::BasicType, name, title, type, size, typeName);
}

StreamerElementDesc Short(const char* name, const char* title) { return Basic(name, title, kShort, 2, "short"); }
StreamerElementDesc Float(const char* name, const char* title) { return Basic(name, title, kFloat, 4, "float"); }
StreamerElementDesc Double(const char* name, const char* title) { return Basic(name, title, kDouble, 8, "double"); }
StreamerElementDesc Int(const char* name, const char* title) { return Basic(name, title, kInt, 4, "int"); }

// 24 is the size recorded for the member; the bytes a string takes in the file depend on its
// length.
StreamerElementDesc String(const char* name, const char* title)
{
   return MakeElement(ElementKind::String, name, title, kTString, 24, "TString");
}

StreamerElementDesc Object(ElementKind kind, const char* name, const char* title, int type, int size,
                           const char* typeName)
{
   return MakeElement(kind, name, title, type, size, typeName);
}

// countName is the member that holds the array's length and countClass the class declaring it. In
// TH1 the counter fBufferSize stands just before fBuffer, so a reader knows the length before it
// reaches the array.
StreamerElementDesc CountedDoubles(const char* name, const char* title, const char* countName,
                                   const char* countClass, int countVersion)
{
   StreamerElementDesc e = MakeElement(ElementKind::BasicPointer, name, title, kOffsetP + kDouble, 8, "double*");
   e.countVersion = countVersion;
   e.countName = countName;
   e.countClass = countClass;
   return e;
}

// The elements of each entry must follow the order in which the class's Streamer writes its data,
// since readers decode the bytes from this description. Changing a Streamer therefore means
// changing its entry here too.
std::vector<StreamerInfoDesc> BuildInfos()
{
   const auto axis = [](const char* name, const char* title) {
      return Object(ElementKind::Object, name, title, kObject, 216, "TAxis");
   };
   // TArrayD does not derive from TObject, so it is an ObjectAny with kAny; TAxis does, through
   // TNamed, and is an Object with kObject.
   const auto arrayD = [](const char* name, const char* title) {
      return Object(ElementKind::ObjectAny, name, title, kAny, 24, "TArrayD");
   };
   // Each entry gives name, class version, checksum, elements and the classes to be described
   // along with it. The order of entries is also the order in the file. TArrayF and TArrayD have
   // no entry, so they are left out of the last list.
   return {
      {"TH1F", 3, kSumTH1F,
       {Base("TH1", "1-Dim histogram base class", kBase, 8, kSumTH1),
        Base("TArrayF", "Array of floats", kBase, 1, kSumTArrayF)},
       {"TH1"}},
      {"TH1", 8, kSumTH1,
       {Base("TNamed", "The basis for a named object (name, title)", kTNamed, 1, kSumTNamed),
        Base("TAttLine", "Line attributes", kBase, 2, kSumTAttLine),
        Base("TAttFill", "Fill area attributes", kBase, 2, kSumTAttFill),
        Base("TAttMarker", "Marker attributes", kBase, 3, kSumTAttMarker),
        Int("fNcells", "number of bins(1D), cells (2D) +U/Overflows"),
        axis("fXaxis", "X axis descriptor"),
        axis("fYaxis", "Y axis descriptor"),
        axis("fZaxis", "Z axis descriptor"),
        Short("fBarOffset", "(1000*offset) for bar charts or legos"),
        Short("fBarWidth", "(1000*width) for bar charts or legos"),
        Double("fEntries", "Number of entries"),
        Double("fTsumw", "Total Sum of weights"),
        Double("fTsumw2", "Total Sum of squares of weights"),
        Double("fTsumwx", "Total Sum of weight*X"),
        Double("fTsumwx2", "Total Sum of weight*X*X"),
        Double("fMaximum", "Maximum value for plotting"),
        Double("fMinimum", "Minimum value for plotting"),
        Double("fNormFactor", "Normalization factor"),
        arrayD("fContour", "Array to display contour levels"),
        arrayD("fSumw2", "Array of sum of squares of weights"),
        String("fOption", "histogram options"),
        Object(ElementKind::ObjectPointer, "fFunctions", "->Pointer to list of functions (fits and user)", kObjectp,
               8, "TList*"),
        Basic("fBufferSize", "fBuffer size", kCounter, 4, "int"),
        CountedDoubles("fBuffer", "[fBufferSize] entry buffer", "fBufferSize", "TH1", 8),
        Basic("fBinStatErrOpt", "option for bin statistical errors", kInt, 4, "TH1::EBinErrorOpt"),
        Basic("fStatOverflows", "per object flag to use under/overflows in statistics", kInt, 4,
              "TH1::EStatOverflows")},
       {"TNamed", "TAttLine", "TAttFill", "TAttMarker", "TAxis", "TList", "TString"}},
      {"TNamed", 1, kSumTNamed,
       {Base("TObject", "Basic ROOT object", kTObject, 1, kSumTObject), String("fName", "object identifier"),
        String("fTitle", "object title")},
       {"TObject", "TString"}},
      {"TObject", 1, kSumTObject,
       {Basic("fUniqueID", "object unique identifier", kUInt, 4, "unsigned int"),
        Basic("fBits", "bit field status word", kBits, 4, "unsigned int")},
       {}},
      {"TAttLine", 2, kSumTAttLine,
       {Short("fLineColor", "Line color"), Short("fLineStyle", "Line style"), Short("fLineWidth", "Line width")},
       {}},
      {"TAttFill", 2, kSumTAttFill, {Short("fFillColor", "Fill area color"), Short("fFillStyle", "Fill area style")}, {}},
      {"TAttMarker", 3, kSumTAttMarker,
       {Short("fMarkerColor", "Marker color"), Short("fMarkerStyle", "Marker style"), Float("fMarkerSize", "Marker size")},
       {}},
      {"TAxis", 10, kSumTAxis,
       {Base("TNamed", "The basis for a named object (name, title)", kTNamed, 1, kSumTNamed),
        Base("TAttAxis", "Axis attributes", kBase, 4, kSumTAttAxis),
        Int("fNbins", "Number of bins"),
        Double("fXmin", "low edge of first bin"),
        Double("fXmax", "upper edge of last bin"),
        arrayD("fXbins", "Bin edges array in X"),
        Int("fFirst", "first bin to display"),
        Int("fLast", "last bin to display"),
        Basic("fBits2", "second bit status word", kUShort, 2, "unsigned short"),
        Basic("fTimeDisplay", "on/off displaying time values instead of numerics", kBool, 1, "bool"),
        String("fTimeFormat", "Date&time format, ex: 09/12/99 12:34:00"),
        Object(ElementKind::ObjectPointer, "fLabels", "List of labels", kObjectP, 8, "THashList*"),
        Object(ElementKind::ObjectPointer, "fModLabs", "List of modified labels", kObjectP, 8, "TList*")},
       {"TNamed", "TAttAxis", "THashList", "TList", "TString"}},
      {"TAttAxis", 4, kSumTAttAxis,
       {Int("fNdivisions", "Number of divisions(10000*n3 + 100*n2 + n1)"),
        Short("fAxisColor", "Color of the line axis"), Short("fLabelColor", "Color of labels"),
        Short("fLabelFont", "Font for labels"), Float("fLabelOffset", "Offset of labels"),
        Float("fLabelSize", "Size of labels"), Float("fTickLength", "Length of tick marks"),
        Float("fTitleOffset", "Offset of axis title"), Float("fTitleSize", "Size of axis title"),
        Short("fTitleColor", "Color of axis title"), Short("fTitleFont", "Font for axis title")},
       {}},
      {"THashList", 0, kSumTHashList, {Base("TList", "Doubly linked list", kBase, 5, kSumTList)}, {"TList"}},
      {"TList", 5, kSumTList, {Base("TSeqCollection", "Sequenceable collection ABC", kBase, 0, kSumTSeqCollection)},
       {"TSeqCollection"}},
      {"TSeqCollection", 0, kSumTSeqCollection,
       {Base("TCollection", "Collection abstract base class", kBase, 3, kSumTCollection)},
       {"TCollection"}},
      {"TCollection", 3, kSumTCollection,
       {Base("TObject", "Basic ROOT object", kTObject, 1, kSumTObject), String("fName", "name of the collection"),
        Basic("fSize", "number of elements in collection", kInt, 4, "int")},
       {"TObject", "TString"}},
      {"TString", 2, kSumTString, {}, {}},
   };
}

// The result becomes the class tag in the file, so it must be ROOT's exact class name for that
// kind of element.
const char* ElementClassName(ElementKind kind)
{
   switch (kind) {
   case ElementKind::Base: return "TStreamerBase";
   case ElementKind::BasicType: return "TStreamerBasicType";
   case ElementKind::String: return "TStreamerString";
   case ElementKind::Object: return "TStreamerObject";
   case ElementKind::ObjectAny: return "TStreamerObjectAny";
   case ElementKind::ObjectPointer: return "TStreamerObjectPointer";
   case ElementKind::BasicPointer: return "TStreamerBasicPointer";
   }
   return "";
}

// TObject's part is a bare version with no byte count, then the unique ID and the bits: 2 + 4 + 4
// = 10 bytes.
void WriteTObjectPart(TBuffer& b, UInt_t bits)
{
   b.WriteShort(1);
   b.WriteUInt(0);
   b.WriteUInt(bits);
}

// These are kIsOnHeap | kNotDeleted from TObject: 0x01000000 + 0x02000000. The value for infos
// sets bit 16 as well.
constexpr UInt_t kBitsOfElements = 0x03000000;
constexpr UInt_t kBitsOfInfos = 0x03010000;

// Nests one versioned block per inheritance level: the concrete element class, then
// TStreamerElement, then TNamed with its TObject part. Each block's byte count is filled in once
// its last byte is written.
void WriteElement(TBuffer& b, const StreamerElementDesc& e)
{
   const UInt_t slot = b.WriteObjectSlot(ElementClassName(e.kind));
   // This version tells the reader which layout the trailing fields have, so it must change
   // together with them.
   const UInt_t cnt = b.WriteVersion(e.kind == ElementKind::Base ? 3 : 2);
   const UInt_t elementCnt = b.WriteVersion(4);
   const UInt_t namedCnt = b.WriteVersion(1);
   WriteTObjectPart(b, kBitsOfElements);
   b.WriteTString(e.name);
   b.WriteTString(e.title);
   b.SetByteCount(namedCnt);
   b.WriteInt(e.type);
   b.WriteInt(e.size);
   // Both are 0 because the table has no fixed-size array members.
   b.WriteInt(0);  // fArrayLength
   b.WriteInt(0);  // fArrayDim
   // The five slots are written for each element, but a base class puts its checksum in the
   // second. For the TObject base of TNamed they are 0, 0x901bc02d, 0, 0, 0.
   for (int i = 0; i < 5; ++i)
      b.WriteUInt(i == 1 && e.kind == ElementKind::Base ? e.baseChecksum : 0);  // fMaxIndex
   b.WriteTString(e.typeName);
   // Closed before the fields of the concrete class; closing it later would count them as part of
   // TStreamerElement.
   b.SetByteCount(elementCnt);
   // Only these two kinds have fields of their own; the others end with the common part.
   if (e.kind == ElementKind::Base) {
      b.WriteInt(e.baseVersion);
   } else if (e.kind == ElementKind::BasicPointer) {
      b.WriteInt(e.countVersion);
      b.WriteTString(e.countName);
      b.WriteTString(e.countClass);
   }
   // Both blocks end at this byte, but the slot's count is larger, as it also covers the class tag
   // and the inner count.
   b.SetByteCount(cnt);
   b.SetByteCount(slot);
}

// Writes one class description: the class name as the TNamed name, checksum and version, then its
// elements in a nested TObjArray.
void WriteInfo(TBuffer& b, const StreamerInfoDesc& info)
{
   const UInt_t slot = b.WriteObjectSlot("TStreamerInfo");
   const UInt_t cnt = b.WriteVersion(9);
   const UInt_t namedCnt = b.WriteVersion(1);
   WriteTObjectPart(b, kBitsOfInfos);
   b.WriteTString(info.className);
   b.WriteTString("");
   b.SetByteCount(namedCnt);
   // The checksum goes before the class version, the reverse of their order in the table entries.
   b.WriteUInt(info.checksum);
   b.WriteInt(info.classVersion);
   // fElements: a TObjArray held by pointer
   const UInt_t arraySlot = b.WriteObjectSlot("TObjArray");
   const UInt_t arrayCnt = b.WriteVersion(3);
   WriteTObjectPart(b, kBitsOfElements);
   b.WriteTString("");
   // Must equal the number of elements written below, since the reader relies on it. TString has
   // no elements and gets an empty array.
   b.WriteInt(static_cast<Int_t>(info.elements.size()));
   b.WriteInt(0);  // fLowerBound
   for (const StreamerElementDesc& e : info.elements)
      WriteElement(b, e);
   b.SetByteCount(arrayCnt);
   b.SetByteCount(arraySlot);
   b.SetByteCount(cnt);
   b.SetByteCount(slot);
}

}  // namespace

// The static is built on the first call, safely even with several threads, and is never changed
// afterwards, so pointers from FindStreamerInfo stay valid while the program runs.
const std::vector<StreamerInfoDesc>& KnownStreamerInfos()
{
   static const std::vector<StreamerInfoDesc> infos = BuildInfos();
   return infos;
}

// Exact, case-sensitive match; returns null for a class without an entry, such as TArrayF.
const StreamerInfoDesc* FindStreamerInfo(const std::string& className)
{
   for (const StreamerInfoDesc& info : KnownStreamerInfos())
      if (info.className == className) return &info;
   return nullptr;
}

// Follows the uses lists until nothing new turns up. {"THashList"} gives TObject, THashList,
// TList, TSeqCollection, TCollection, TString.
std::vector<std::string> StreamerInfoClosure(const std::set<std::string>& classes)
{
   std::set<std::string> needed;
   std::vector<std::string> pending(classes.begin(), classes.end());
   while (!pending.empty()) {
      // A copy, because pop_back destroys the string it came from.
      const std::string name = pending.back();
      pending.pop_back();
      const StreamerInfoDesc* info = FindStreamerInfo(name);
      // Drops classes without an entry and those already handled; the second test also ends the
      // loop if classes refer to each other.
      if (!info || !needed.insert(name).second) continue;
      pending.insert(pending.end(), info->uses.begin(), info->uses.end());
   }
   std::vector<std::string> ordered;
   // Walking the table instead of the set gives table order, whatever order the names were found
   // in.
   for (const StreamerInfoDesc& info : KnownStreamerInfos())
      if (needed.count(info.className)) ordered.push_back(info.className);
   return ordered;
}

// Writes the body of a TList, without a class tag for the list itself. Class tags are shared
// across the buffer, so names such as TStreamerInfo are spelled out once and referred to later.
void WriteStreamerInfoList(TBuffer& b, const std::vector<std::string>& classes)
{
   const UInt_t cnt = b.WriteVersion(5);
   WriteTObjectPart(b, kBitsOfElements);
   b.WriteTString("");
   b.WriteInt(static_cast<Int_t>(classes.size()));
   for (const std::string& name : classes) {
      // The lookup result is dereferenced directly, so a name without a table entry must not get
      // here; StreamerInfoClosure leaves such names out.
      WriteInfo(b, *FindStreamerInfo(name));
      b.WriteUChar(0);  // the entry's option string: empty
   }
   b.SetByteCount(cnt);
}

}  // namespace RootIO
