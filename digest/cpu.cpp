#include "digest/cpu.h"

CpuVectorSupport ReadCpuVectorSupport() {
    CpuVectorSupport cpu;
    // A virtual machine may trap every CPUID, at microseconds each, so the
    // highest leaf is read once rather than before each leaf.
    const unsigned highest = __get_cpuid_max(0, nullptr);
    if (highest < 1) return cpu;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    cpu.osxsave = (ecx & (1u << 27)) != 0;
    cpu.ssse3 = (ecx & (1u << 9)) != 0;
    cpu.sse41 = (ecx & (1u << 19)) != 0;
    if (highest >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        cpu.avx512f = (ebx & (1u << 16)) != 0;
        cpu.avx512vl = (ebx & (1u << 31)) != 0;
        cpu.sha = (ebx & (1u << 29)) != 0;
    }
    if (cpu.osxsave) {
        // XGETBV faults unless OSXSAVE is set. Written as an instruction rather
        // than the intrinsic, which would need the XSAVE target for the file.
        std::uint32_t low = 0, high = 0;
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        cpu.xcr0 = (std::uint64_t{high} << 32) | low;
    }
    return cpu;
}
