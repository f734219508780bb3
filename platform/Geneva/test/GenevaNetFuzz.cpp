// libFuzzer target for what the network code decodes: frame headers on both
// sides and in both handshake states, tag checks, and the archives an
// authenticated peer sends (own parts on the server, full archives on the
// client).  Built only on request (clang, -DPWA_GENEVA_FUZZER=ON):
//   build/platform/Geneva/GenevaNetFuzz -max_total_time=60 -rss_limit_mb=4096 -detect_leaks=0
// (Boost.Serialization leaks the objects of an archive that breaks off
// inside a pointer; the network code drops such a peer at once.)
// The first input byte chooses the path.
//
// Archive readers allocate what the sizes inside an archive declare, so a
// forged archive can ask for any amount of memory (one reason why only
// authenticated peers' archives are read).  In a real process such a
// request either fails with std::bad_alloc, which the network code
// catches, or gets the memory; here requests above 256 MB fail, so that
// the fuzzer looks for crashes rather than for large numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

void* operator new(std::size_t n) {
  if (n > (std::size_t(256) << 20)) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The replaced operators pair malloc with free; objects made before they
// took over are freed by them too.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

#include "GArchiveT.hpp"
#include "GNetProtocol.hpp"
#include "GNetTestIndividual.hpp"

BOOST_CLASS_EXPORT_IMPLEMENT(GenevaTest::GNetTestIndividual)

using namespace Gem::GenEvA;
using namespace Gem::GenEvA::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  ++data;
  --size;
  const serializationMode mode = static_cast<serializationMode>(selector % 3);
  switch ((selector / 3) % 3) {
    case 0: {  // headers and tags
      if (size < HEADERSIZE) return 0;
      for (receiver side : {receiver::SERVER, receiver::CLIENT})
        for (bool authenticated : {false, true}) {
          frameHeader h;
          if (decodeHeader(data, side, authenticated, frameLimits(), h)) continue;
          const std::size_t rest = size - HEADERSIZE;
          if (rest >= TAGSIZE) {
            frameAuthenticator a(sha256("fuzz", 4));
            a.check(data, reinterpret_cast<const char*>(data + HEADERSIZE), rest - TAGSIZE, data + size - TAGSIZE);
          }
        }
      break;
    }
    case 1: {  // an own part, as the server reads a result
      static GenevaTest::GNetTestIndividual target(GenevaTest::SPHERE, 3, 0., 2);
      try {
        target.ownPartFromArchive(reinterpret_cast<const char*>(data), size, mode);
      } catch (const std::exception&) {
      }
      break;
    }
    default: {  // a full archive, as a client reads the prototype
      GIndividual* p = nullptr;
      try {
        objectFromArchive(p, "individual", reinterpret_cast<const char*>(data), size, mode);
      } catch (const std::exception&) {
      }
      delete p;
      break;
    }
  }
  return 0;
}
