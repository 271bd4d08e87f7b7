#include "scan/ScanIsa.h"

#include <cstdlib>
#include <cstring>

namespace murmel {

namespace {

TScanIsa Detect() {
#if defined(__x86_64__) || defined(__i386__)
    const char* isa = std::getenv("MURMEL_SCAN_ISA");
    if (isa && std::strcmp(isa, "sse2") == 0)
        return TScanIsa::Sse2;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? TScanIsa::Avx2 : TScanIsa::Sse2;
#else
    return TScanIsa::Scalar;
#endif
}

} // namespace

TScanIsa DetectedScanIsa() {
    static const TScanIsa kIsa = Detect();
    return kIsa;
}

const char* ScanIsaName(TScanIsa isa) {
    switch (isa) {
    case TScanIsa::Avx2:
        return "avx2";
    case TScanIsa::Sse2:
        return "sse2";
    case TScanIsa::Scalar:
        break;
    }
    return "scalar";
}

} // namespace murmel
