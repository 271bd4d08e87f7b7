#pragma once
// Which vector search the scanner and the marker pretest take on this processor. Detected once;
// MURMEL_SCAN_ISA=sse2 keeps a machine with AVX2 on the SSE2 search, so that tests cover it too.
namespace murmel {

enum class TScanIsa { Scalar, Sse2, Avx2 };

TScanIsa DetectedScanIsa();
const char* ScanIsaName(TScanIsa isa);

} // namespace murmel
