// What the processor and the operating system report about the vector
// registers and instructions the block transforms may use: CPUID's feature
// bits and the state components the operating system saves (XCR0, read with
// XGETBV).
#pragma once

#include <cpuid.h>

#include <cstdint>

struct CpuVectorSupport {
    bool osxsave = false;   // CPUID.1:ECX[27]: XGETBV may be executed
    bool avx512f = false;   // CPUID.(7,0):EBX[16]
    bool avx512vl = false;  // CPUID.(7,0):EBX[31]
    std::uint64_t xcr0 = 0; // read only when osxsave is set; 0 otherwise
    bool ssse3 = false;     // CPUID.1:ECX[9]
    bool sse41 = false;     // CPUID.1:ECX[19]
    bool sha = false;       // CPUID.(7,0):EBX[29]
};

// The running processor's answers.
CpuVectorSupport ReadCpuVectorSupport();

// XCR0 bits 1, 2, 5, 6 and 7: the XMM, YMM, opmask and both halves of the ZMM
// state. Without all of them the operating system would not keep AVX-512
// registers across a thread switch.
inline constexpr std::uint64_t kXcr0Avx512States = 0xE6;

// True when AVX-512F and AVX-512VL instructions can run and keep their state:
// both feature bits, OSXSAVE, and every state bit above.
constexpr bool RunsAvx512VL(const CpuVectorSupport& cpu) {
    return cpu.avx512f && cpu.avx512vl && cpu.osxsave && (cpu.xcr0 & kXcr0Avx512States) == kXcr0Avx512States;
}

// True when the SHA-256 instructions of the SHA extensions can run, with the
// SSSE3 byte shuffle and the SSE4.1 blend that the transform uses around them.
// All are legacy SSE encodings on XMM registers, not VEX: no XCR0 bit is
// needed, since every system that runs SSE code saves the XMM registers.
constexpr bool RunsShaExtensions(const CpuVectorSupport& cpu) { return cpu.sha && cpu.ssse3 && cpu.sse41; }
