// The streamer descriptions (TStreamerInfo) of the classes this layer writes,
// as ROOT 6.32 declares them: readers decode the histograms from these, and
// ROOT compares their checksums with its own dictionaries.
#ifndef ROOTIO_StreamerInfoTable_h
#define ROOTIO_StreamerInfoTable_h

#include "TBuffer.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace RootIO {

enum class ElementKind { Base, BasicType, String, Object, ObjectAny, ObjectPointer, BasicPointer };

struct StreamerElementDesc {
   ElementKind kind = ElementKind::BasicType;
   std::string name;
   std::string title;
   int type = 0;
   int size = 0;
   std::string typeName;
   int baseVersion = 0;        // Base: version of the base class
   uint32_t baseChecksum = 0;  // Base: checksum of the base class (fMaxIndex[1])
   int countVersion = 0;       // BasicPointer: the counter's class version, name and class
   std::string countName;
   std::string countClass;
};

struct StreamerInfoDesc {
   std::string className;
   int classVersion;
   uint32_t checksum;
   std::vector<StreamerElementDesc> elements;
   std::vector<std::string> uses;  // classes whose descriptions a reader also needs
};

// All known descriptions, in the order ROOT registers them for a TH1F.
const std::vector<StreamerInfoDesc>& KnownStreamerInfos();
const StreamerInfoDesc* FindStreamerInfo(const std::string& className);
// The given classes and all they use, in registration order.
std::vector<std::string> StreamerInfoClosure(const std::set<std::string>& classes);
// The TList of TStreamerInfo objects of the StreamerInfo record.
void WriteStreamerInfoList(TBuffer& b, const std::vector<std::string>& classes);

}  // namespace RootIO

#endif
