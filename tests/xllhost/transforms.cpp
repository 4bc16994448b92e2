// What the host reports of the processor and of the add-in's MD5 transforms,
// measured in the host's own process (the process the add-in runs in), with
// the add-in's own digest code compiled into the host. The add-in has no
// export that says which transform it chose, and gets none for the tests'
// sake: what it does is seen from outside, by its speed beside these.
#include <windows.h>

#include <cstdio>
#include <utility>

#include "digest/md5_choice.h"
#include "tests/common/cpu_brand.h"
#include "tests/common/transform_speed.h"
#include "tests/xllhost/host.h"
#include "tests/xllhost/json.h"

namespace xllhost {

namespace {

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Built by appending: GCC 12 warns, wrongly, of an overlapping copy when a
// text is put in front of a string.
std::string Quoted(const char* text) {
    std::string quoted = "\"";
    quoted += text;
    quoted += '"';
    return quoted;
}

}  // namespace

std::string ProcessorReport() {
    const CpuVectorSupport cpu = ReadCpuVectorSupport();
    char brand[49];
    ReadCpuBrand(brand);
    char xcr0[24];
    std::snprintf(xcr0, sizeof xcr0, "0x%llx", static_cast<unsigned long long>(cpu.xcr0));
    auto flag = [](bool set) { return set ? "true" : "false"; };
    std::string allowed;
    for (MD5TransformKind kind : kMD5TransformKinds) {
        if (!MD5TransformRuns(kind, cpu)) continue;
        if (!allowed.empty()) allowed += ',';
        allowed += Quoted(MD5TransformName(kind));
    }
    // The add-in's choosing code, run here once from nothing: what the add-in
    // would choose in this process, and what that costs it at its first
    // digest (cold code included). The add-in times for itself, so on a near
    // tie its answer may differ.
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const MD5TransformKind choice = ChooseMD5Transform(ReadCpuVectorSupport());
    QueryPerformanceCounter(&end);
    std::string report = "\"brand\":" + JsonString(std::string(brand));
    // The feature bits both add-ins' gates read: AVX-512 for the MD5
    // transform, the SHA extensions with the SSSE3 and SSE4.1 instructions
    // around them for the SHA-256 one.
    const std::pair<const char*, bool> features[] = {{"avx512f", cpu.avx512f}, {"avx512vl", cpu.avx512vl},
                                                     {"osxsave", cpu.osxsave}, {"sha", cpu.sha},
                                                     {"ssse3", cpu.ssse3},     {"sse41", cpu.sse41}};
    for (const auto& [name, set] : features) {
        report += ",";
        report += Quoted(name);
        report += ":";
        report += flag(set);
    }
    report += ",\"xcr0\":" + Quoted(xcr0);
    report += ",\"md5_gate_allows\":[" + allowed + "]";
    report += ",\"md5_choice_timed_by_host\":" + Quoted(MD5TransformName(choice));
    report += ",\"md5_choice_microseconds\":" + Number(Seconds(start, end) * 1e6);
    // KestrovaSHA256.xll's rule, applied here as the module applies it.
    report += ",\"sha256_transform\":" + Quoted(RunsShaExtensions(cpu) ? "sha-ni" : "portable");
    return report;
}

std::string TransformThroughputReport() {
    const std::array<TransformSpeed, 2> speeds = MeasureTransformSpeeds(20);
    if (speeds[1].runs && speeds[1].digest != speeds[0].digest) Breach("the host's MD5 transforms disagree");
    std::string report = "\"bytes\":" + std::to_string(kTransformSpeedBytes) + ",\"mib_per_s\":{";
    for (std::size_t k = 0; k < speeds.size(); ++k) {
        if (k > 0) report += ',';
        report += Quoted(MD5TransformName(kMD5TransformKinds[k]));
        report += ':';
        report += speeds[k].runs ? Number(speeds[k].MiBPerSecond()) : "null";
    }
    report += "},\"digest\":" + Quoted(Hex(speeds[0].digest.data(), speeds[0].digest.size()).c_str());
    return report;
}

}  // namespace xllhost
