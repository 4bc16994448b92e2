// FILE2MD5 and FILE2SHA256 over large files outside the benchmark loops:
// throughput over a 512 MiB file in the page cache beside the `openssl md5` or
// `openssl sha256` tool on the same file, taking turns, and the peak resident
// memory of a process that hashes a 64 MiB and a 512 MiB file, which must not
// grow with the file; natively, and through each Windows module under Wine.
//
// Each peak is the one the hashing process reports of itself: the kernel's
// ru_maxrss of a spawned child also counts the memory of the process that
// spawned it (the child runs in, or is a copy of, the parent's address space
// until it executes its program), so from outside it would show the
// benchmark's own peak.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "functions/worksheet.h"
#include "sha256addin/worksheet.h"
#include "tests/common/cpu_brand.h"
#include "xlapi/records.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MiB = std::size_t{1} << 20;

// One module's file function, and the openssl tool that computes its digest.
struct FileFunction {
    const char* name;       // the worksheet function
    const char* procedure;  // its procedure of the XLOPER12 generation
    LPXLOPER12(__cdecl* call)(const XCHAR*);
    const char* tool;       // openssl's name of the digest
    std::size_t hexDigits;
    const char* module;     // the Windows module
    const char* transform;  // the field of the test host's "cpu" report naming its transform
};

const FileFunction kFunctions[] = {
    {"FILE2MD5", "md5_from_file12", md5_from_file12, "md5", 32, "Kestrova.xll", "md5_transform"},
    {"FILE2SHA256", "sha256_from_file12", sha256_from_file12, "sha256", 64, "KestrovaSHA256.xll",
     "sha256_transform"},
};

std::string Answer(XLOPER12* r) {
    std::string text;
    if (r != nullptr && (r->xltype & xltypeMask) == xltypeStr)
        for (int i = 1; i <= r->val.str[0]; ++i) text += static_cast<char>(r->val.str[i]);
    xlAutoFree12(r);
    return text.empty() ? "not a string" : text;
}

std::string HashThroughProcedure(const FileFunction& f, const std::string& path) {
    const std::u16string wide(path.begin(), path.end());
    return Answer(f.call(wide.c_str()));
}

// The tool's digest of the file; empty when it could not be run.
std::string OpenSslTool(const FileFunction& f, const std::string& path) {
    std::FILE* out = ::popen(("openssl " + std::string(f.tool) + " -r '" + path + "' 2>/dev/null").c_str(), "r");
    if (out == nullptr) return {};
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, out) != nullptr;
    ::pclose(out);
    return got ? std::string(line, strnlen(line, f.hexDigits)) : std::string();
}

// Read system calls this process has made so far (Linux's per-process I/O
// accounting); -1 where it is not available.
long ReadCalls() {
    std::FILE* io = std::fopen("/proc/self/io", "r");
    if (io == nullptr) return -1;
    char key[32];
    long value = -1, calls = -1;
    while (std::fscanf(io, "%31s %ld", key, &value) == 2)
        if (std::strcmp(key, "syscr:") == 0) calls = value;
    std::fclose(io);
    return calls;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool FileThroughput(const FileFunction& f) {
    constexpr std::size_t size = 512 * MiB;
    const std::string path = bench::PatternFile(size);
    // Into the page cache before anything is timed.
    const std::string expected = OpenSslTool(f, path);
    if (expected.empty()) {
        std::printf("\n%s 512 MiB: the openssl tool could not be run\n", f.name);
        return false;
    }
    const long readsBefore = ReadCalls();
    bool agree = HashThroughProcedure(f, path) == expected;
    const long reads = ReadCalls() - readsBefore;
    std::vector<double> ours, tool;
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        const std::string a = HashThroughProcedure(f, path);
        ours.push_back(Seconds(Clock::now() - start));
        start = Clock::now();
        const std::string b = OpenSslTool(f, path);
        tool.push_back(Seconds(Clock::now() - start));
        agree = agree && a == expected && b == expected;
    }
    const double mib = static_cast<double>(size) / MiB;
    const double oursBest = *std::min_element(ours.begin(), ours.end());
    const double toolBest = *std::min_element(tool.begin(), tool.end());
    const std::string toolName = std::string("openssl ") + f.tool;
    std::printf("\n%s (%s -> HashFile) over a 512 MiB file in the page cache,\n"
                "five turns each beside `%s` on the same file:\n", f.name, f.procedure, toolName.c_str());
    std::printf("  %-28s best %7.3f s (%6.1f MiB/s)  median %7.3f s\n", f.procedure, oursBest,
                mib / oursBest, bench::Median(ours));
    std::printf("  %-28s best %7.3f s (%6.1f MiB/s)  median %7.3f s\n", toolName.c_str(), toolBest,
                mib / toolBest, bench::Median(tool));
    std::printf("  throughput ratio %s / %s: best %.3f, median %.3f\n", f.name, toolName.c_str(), toolBest / oursBest,
                bench::Median(tool) / bench::Median(ours));
    std::printf("  digests %s: %s\n", agree ? "agree" : "DIFFER", expected.c_str());
    if (reads > 0)
        std::printf("  read system calls for one file: %ld (%.1f KiB each)\n", reads,
                    static_cast<double>(size) / 1024 / static_cast<double>(reads));
    return agree;
}

// This process's peak resident memory (KiB), from the kernel's count for its
// own address space; -1 when it cannot be read.
long OwnPeakKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    long peak = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) break;
    std::fclose(status);
    return peak;
}

// Peak resident memory (KiB) of a child process that hashes the file once, as
// the child reports it after its digest.
long ChildPeakKiB(const FileFunction& f, const std::string& path, std::string& answer) {
    std::string report;
    if (!bench::RunChild({bench::SelfPath(), "--child-hash", f.name, path}, report)) return -1;
    answer = report.substr(0, f.hexDigits);
    return report.size() > f.hexDigits + 1 ? std::atol(report.c_str() + f.hexDigits + 1) : -1;
}

bool PeakMemory(const FileFunction& f) {
    std::printf("\nPeak resident memory of a process hashing one file with %s:\n", f.procedure);
    long peaks[2] = {};
    bool ok = true;
    const std::size_t sizes[2] = {64 * MiB, 512 * MiB};
    for (int i = 0; i < 2; ++i) {
        const std::string path = bench::PatternFile(sizes[i]);
        std::string answer;
        peaks[i] = ChildPeakKiB(f, path, answer);
        const std::string expected = OpenSslTool(f, path);
        const bool right = peaks[i] > 0 && answer == expected;
        ok = ok && right;
        std::printf("  %3zu MiB file: peak %6ld KiB  digest %s %s\n", sizes[i] / MiB, peaks[i],
                    right ? "agrees with openssl" : "WRONG or child failed", f.tool);
    }
    // A buffer that grew with the file would show hundreds of MiB here.
    const long growth = peaks[1] - peaks[0];
    const bool flat = growth < 1024;
    std::printf("  growth from 64 MiB to 512 MiB: %ld KiB (%s)\n", growth, flat ? "does not grow" : "GROWS");
    return ok && flat;
}

// The text after "KEY": in the first line of the host's report that has it.
std::string Field(const std::string& report, const std::string& lineMark, const std::string& key) {
    const std::size_t line = report.find(lineMark);
    if (line == std::string::npos) return {};
    const std::size_t at = report.find("\"" + key + "\":", line);
    if (at == std::string::npos) return {};
    std::size_t from = at + key.size() + 3;
    const bool text = report[from] == '"';
    if (text) ++from;
    const std::size_t to = text ? report.find('"', from) : report.find_first_of(",}", from);
    return report.substr(from, to - from);
}

std::string WindowsPath(const std::string& path) {
    std::string windows = "Z:";
    for (char c : path) windows += c == '/' ? std::string("\\\\") : std::string(1, c);
    return windows;
}

// A module's file function under Wine, in the test host (tools/wine/run32 or
// run64), beside the openssl tool (native) on the same file, in alternating
// turns: the host times each call itself, so Wine's start is not counted. Then the peak memory of
// the host process for one call on a 64 MiB and on a 512 MiB file. The host
// first says what processor its process sees: an emulator (run32 through
// qemu-i386 where the kernel cannot run 32-bit programs) names one of its
// own, and a figure taken there would measure the emulator, so none is.
bool WineFile(const FileFunction& f, int bits) {
    const std::string root = KESTROVA_SOURCE_DIR, build = root + (bits == 32 ? "/build/win32" : "/build/win64");
    const std::string run = root + (bits == 32 ? "/tools/wine/run32" : "/tools/wine/run64"),
                      module = build + "/" + f.module, host = build + "/xllhost/xllhost.exe";
    const std::string tool = std::string("openssl ") + f.tool;
    std::printf("\n%s of the %d-bit %s under Wine (tools/wine/run%d, xllhost):\n", f.name, bits, f.module, bits);
    for (const std::string& needed : {run, module, host})
        if (::access(needed.c_str(), R_OK) != 0) {
            std::printf("  not measured: %s is missing (build the win%d preset, install Wine)\n", needed.c_str(), bits);
            return true;
        }
    const std::string script = bench::ScratchDir() + "/wine-script";
    auto writeScript = [&](const std::string& line) {
        if (std::FILE* f = std::fopen(script.c_str(), "w")) {
            std::fputs(line.c_str(), f);
            std::fclose(f);
        }
    };
    std::string report;
    writeScript("{\"cpu\":true}\n");
    if (!bench::RunChild({run, host, "--addin", module, "--script", script}, report)) {
        std::printf("  the host failed:\n%s\n", report.c_str());
        return false;
    }
    char brand[49];
    ReadCpuBrand(brand);
    const std::string seen = Field(report, "\"event\":\"cpu\"", "brand");
    const bool native = seen == brand;
    std::printf("  the host's process sees \"%s\" (%s); the transform the module's rule picks there: %s\n",
                seen.c_str(), native ? "runs natively" : "emulated",
                Field(report, "\"event\":\"cpu\"", f.transform).c_str());
    if (!native) {
        std::printf("  not measured: an emulated run times the emulator\n");
        return true;
    }

    const std::string big = bench::PatternFile(512 * MiB), small = bench::PatternFile(64 * MiB);
    const std::string expected = OpenSslTool(f, big);
    // Turns that alternate between one call in the host (which times the call
    // itself, without Wine's start) and the tool on the same file, so that
    // what else the machine does weighs on both alike.
    constexpr int turns = 5;
    writeScript("{\"stress\":[\"" + std::string(f.name) + "\"],\"threads\":1,\"calls\":1,\"texts\":[\"" +
                WindowsPath(big) + "\"]}\n");
    std::vector<double> wineTimes, toolTimes;
    std::string digest;
    for (int turn = 0; turn < turns; ++turn) {
        if (!bench::RunChild({run, host, "--addin", module, "--script", script}, report)) {
            std::printf("  the host failed:\n%s\n", report.c_str());
            return false;
        }
        const std::string got = Field(report, "\"stress_result\"", "str");
        digest = turn == 0 || got == digest ? got : "differing digests";
        wineTimes.push_back(std::atof(Field(report, "\"event\":\"stress\"", "seconds").c_str()));
        const auto start = Clock::now();
        OpenSslTool(f, big);
        toolTimes.push_back(Seconds(Clock::now() - start));
    }
    const double wineBest = *std::min_element(wineTimes.begin(), wineTimes.end());
    const double toolBest = *std::min_element(toolTimes.begin(), toolTimes.end());
    const double mib = 512.0;
    std::printf("  512 MiB file, %d turns each, alternating:\n", turns);
    std::printf("  %-28s best %7.3f s (%6.1f MiB/s)  median %7.3f s\n", "one call in the host", wineBest,
                mib / wineBest, bench::Median(wineTimes));
    std::printf("  %-28s best %7.3f s (%6.1f MiB/s)  median %7.3f s\n", (tool + " (native)").c_str(), toolBest,
                mib / toolBest, bench::Median(toolTimes));
    std::printf("  throughput ratio Wine %s (%d-bit) / %s: best %.3f, median %.3f\n", f.name, bits, tool.c_str(),
                wineBest > 0 ? toolBest / wineBest : 0.0, bench::Median(toolTimes) / bench::Median(wineTimes));
    const bool agree = digest == expected;
    std::printf("  digests %s: %s\n", agree ? "agree" : "DIFFER", digest.c_str());

    long peaks[2] = {};
    bool ok = agree;
    const std::string* files[2] = {&small, &big};
    for (int i = 0; i < 2; ++i) {
        writeScript("{\"call\":\"" + std::string(f.name) + "\",\"text\":\"" + WindowsPath(*files[i]) + "\"}\n");
        peaks[i] = bench::RunChild({run, host, "--addin", module, "--script", script}, report)
                       ? std::atol(Field(report, "\"event\":\"summary\"", "peak_working_set_kib").c_str())
                       : -1;
        const bool right = Field(report, "\"event\":\"call\"", "str") == OpenSslTool(f, *files[i]);
        ok = ok && right;
        std::printf("  peak resident memory of the host process, %3d MiB file: %ld KiB  digest %s %s\n",
                    i == 0 ? 64 : 512, peaks[i], right ? "agrees with openssl" : "WRONG or host failed", f.tool);
    }
    const long growth = peaks[1] - peaks[0];
    const bool flat = peaks[0] > 0 && peaks[1] > 0 && growth < 1024;
    std::printf("  growth from 64 MiB to 512 MiB: %ld KiB (%s)\n", growth, flat ? "does not grow" : "GROWS");
    return ok && flat;
}

[[maybe_unused]] const int registered = [] {
    bench::AddEpilogue([] { return FileThroughput(kFunctions[0]); });
    bench::AddEpilogue([] { return PeakMemory(kFunctions[0]); });
    bench::AddEpilogue([] { return FileThroughput(kFunctions[1]); });
    bench::AddEpilogue([] { return PeakMemory(kFunctions[1]); });
    bench::AddEpilogue([] { return WineFile(kFunctions[0], 64); });
    bench::AddEpilogue([] { return WineFile(kFunctions[0], 32); });
    bench::AddEpilogue([] { return WineFile(kFunctions[1], 64); });
    bench::AddEpilogue([] { return WineFile(kFunctions[1], 32); });
    return 0;
}();

}  // namespace

int bench::ChildMain(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child-hash") == 0) {
        for (const FileFunction& f : kFunctions) {
            if (std::strcmp(argv[2], f.name) != 0) continue;
            const std::string digest = HashThroughProcedure(f, argv[3]);
            std::printf("%s %ld\n", digest.c_str(), OwnPeakKiB());
            return 0;
        }
    }
    std::fprintf(stderr, "unknown child mode\n");
    return 2;
}
