// What the host reports of the processor and of the add-ins' block
// transforms, measured in the host's own process (the process the add-in runs
// in), with the add-ins' own digest code compiled into the host. An add-in has
// no export that says which transform it chose, and gets none for the tests'
// sake: what it does is seen from outside, by its speed beside these.
#include <windows.h>

#include <cstdio>
#include <utility>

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

// One digest's members: the transforms its gate lets run here, and the one
// its choosing code picks when run here once from nothing, with what that
// costs the add-in at its first digest (cold code included). The add-in times
// for itself, so on a near tie its answer may differ.
template <typename Transforms>
std::string ChoiceReport(const char* digest, const CpuVectorSupport& cpu) {
    std::string allowed;
    for (const auto kind : Transforms::kKinds) {
        if (!Transforms::Runs(kind, cpu)) continue;
        if (!allowed.empty()) allowed += ',';
        allowed += Quoted(Transforms::Name(kind));
    }
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const auto choice = Transforms::Choose(ReadCpuVectorSupport());
    QueryPerformanceCounter(&end);
    const std::string prefix = std::string(",\"") + digest;
    return prefix + "_gate_allows\":[" + allowed + "]" + prefix +
           "_choice_timed_by_host\":" + Quoted(Transforms::Name(choice)) + prefix +
           "_choice_microseconds\":" + Number(Seconds(start, end) * 1e6);
}

}  // namespace

std::string ProcessorReport() {
    const CpuVectorSupport cpu = ReadCpuVectorSupport();
    char brand[49];
    ReadCpuBrand(brand);
    char xcr0[24];
    std::snprintf(xcr0, sizeof xcr0, "0x%llx", static_cast<unsigned long long>(cpu.xcr0));
    auto flag = [](bool set) { return set ? "true" : "false"; };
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
    report += ChoiceReport<MD5Transforms>("md5", cpu);
    report += ChoiceReport<SHA256Transforms>("sha256", cpu);
    return report;
}

std::string TransformThroughputReport(const DigestTransforms& d) {
    const std::vector<TransformSpeed> speeds = MeasureTransformSpeeds(d, 20);
    for (const TransformSpeed& speed : speeds)
        if (speed.runs && speed.digest != speeds[0].digest)
            Breach(std::string("the host's ") + d.digest + " transforms disagree");
    std::string report =
        "\"hash\":" + Quoted(d.digest) + ",\"bytes\":" + std::to_string(kTransformSpeedBytes) + ",\"mib_per_s\":{";
    for (std::size_t k = 0; k < speeds.size(); ++k) {
        if (k > 0) report += ',';
        report += Quoted(d.options[k].name);
        report += ':';
        report += speeds[k].runs ? Number(speeds[k].MiBPerSecond()) : "null";
    }
    report += "},\"digest\":" + Quoted(Hex(speeds[0].digest.data(), speeds[0].digest.size()).c_str());
    return report;
}

}  // namespace xllhost
