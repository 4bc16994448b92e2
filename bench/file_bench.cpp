// FILE2MD5 and FILE2SHA256 over large files outside the benchmark loops:
// throughput over a 512 MiB file in the page cache beside the `openssl md5` or
// `openssl sha256` tool on the same file, taking turns, by the clock and by
// processor time; also beside each of the digest's transforms alone; and the peak
// resident memory of a process that hashes a 64 MiB and a 512 MiB file, which
// must not grow with the file. Natively, and through each Windows module under
// Wine.
//
// Each peak is the one the hashing process reports of itself: the kernel's
// ru_maxrss of a spawned child also counts the memory of the process that
// spawned it (the child runs in, or is a copy of, the parent's address space
// until it executes its program), so from outside it would show the
// benchmark's own peak.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench.h"
#include "bench/clock.h"
#include "functions/worksheet.h"
#include "sha256addin/worksheet.h"
#include "tests/common/cpu_brand.h"
#include "tests/common/transform_speed.h"
#include "xlapi/records.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MiB = std::size_t{1} << 20;

// One module's file function, and its digest's transforms, measured alone
// beside it; their digest's name ("md5", "sha256") is also openssl's.
struct FileFunction {
    const char* name;       // the worksheet function
    const char* procedure;  // its procedure of the XLOPER12 generation
    LPXLOPER12(__cdecl* call)(const XCHAR*);
    std::size_t hexDigits;
    const char* module;     // the Windows module
    const DigestTransforms& transforms;
    const char* Tool() const { return transforms.digest; }  // openssl's name of the digest
};

const FileFunction kFunctions[] = {
    {"FILE2MD5", "md5_from_file12", md5_from_file12, 32, "Kestrova.xll", kMd5Transforms},
    {"FILE2SHA256", "sha256_from_file12", sha256_from_file12, 64, "KestrovaSHA256.xll", kSha256Transforms},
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

// Processor time, user and system, of the child processes this one has
// waited for.
double ChildrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The tool's digest of the file; empty when it could not be run. `cpu`, if
// given, receives the tool's processor time.
std::string OpenSslTool(const FileFunction& f, const std::string& path, double* cpu = nullptr) {
    const double before = ChildrenCpuSeconds();
    std::FILE* out = ::popen(("openssl " + std::string(f.Tool()) + " -r '" + path + "' 2>/dev/null").c_str(), "r");
    if (out == nullptr) return {};
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, out) != nullptr;
    ::pclose(out);
    if (cpu != nullptr) *cpu = ChildrenCpuSeconds() - before;
    return got ? std::string(line, strnlen(line, f.hexDigits)) : std::string();
}

// The tool's digest of the file as the reference an answer is checked
// against: run once for each digest and file, as the files do not change
// during the run; empty when the tool could not be run. The first call for a
// file also brings it into the page cache.
const std::string& ReferenceDigest(const FileFunction& f, const std::string& path) {
    static std::map<std::pair<std::string, std::string>, std::string> known;
    std::string& digest = known[{f.Tool(), path}];
    if (digest.empty()) digest = OpenSslTool(f, path);
    return digest;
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

double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The faster of two measurements of each transform.
void KeepFaster(std::vector<TransformSpeed>& kept, const std::vector<TransformSpeed>& again) {
    for (std::size_t k = 0; k < kept.size(); ++k)
        if (again[k].runs && (!kept[k].runs || again[k].seconds < kept[k].seconds)) kept[k] = again[k];
}

std::string TransformsLine(const FileFunction& f, const std::vector<TransformSpeed>& speeds, const char* how) {
    std::string line = std::string(f.Tool()) + " transforms alone (" + how + "):";
    for (std::size_t k = 0; k < speeds.size(); ++k) {
        char part[64];
        if (speeds[k].runs)
            std::snprintf(part, sizeof part, " %s %.1f MiB/s", f.transforms.options[k].name, speeds[k].MiBPerSecond());
        else
            std::snprintf(part, sizeof part, " %s does not run", f.transforms.options[k].name);
        line += part;
    }
    return line;
}

// The turns of one file function against the tool, by the clock and by
// processor time: the best and the median of each, and their ratios.
void PrintTurns(const char* ours, const std::vector<double>& oursClock, const std::vector<double>& oursCpu,
                const std::string& tool, const std::vector<double>& toolClock, const std::vector<double>& toolCpu,
                const std::string& ratio) {
    const double mib = 512.0;
    std::printf("  %-28s best %7.3f s (%6.1f MiB/s)  median %7.3f s;  processor time best %7.3f s\n", ours,
                Best(oursClock), mib / Best(oursClock), bench::Median(oursClock), Best(oursCpu));
    std::printf("  %-28s best %7.3f s (%6.1f MiB/s)  median %7.3f s;  processor time best %7.3f s\n", tool.c_str(),
                Best(toolClock), mib / Best(toolClock), bench::Median(toolClock), Best(toolCpu));
    std::printf("  throughput ratio %s: best %.3f, median %.3f; by processor time (best): %.3f\n", ratio.c_str(),
                Best(toolClock) / Best(oursClock), bench::Median(toolClock) / bench::Median(oursClock),
                Best(oursCpu) > 0 ? Best(toolCpu) / Best(oursCpu) : 0.0);
}

bool FileThroughput(const FileFunction& f) {
    constexpr std::size_t size = 512 * MiB;
    const std::string path = bench::PatternFile(size);
    // Into the page cache before anything is timed.
    const std::string expected = ReferenceDigest(f, path);
    if (expected.empty()) {
        std::printf("\n%s 512 MiB: the openssl tool could not be run\n", f.name);
        return false;
    }
    const long readsBefore = ReadCalls();
    bool agree = HashThroughProcedure(f, path) == expected;
    const long reads = ReadCalls() - readsBefore;
    std::vector<double> ours, oursCpu, tool, toolCpu;
    std::vector<TransformSpeed> alone = MeasureTransformSpeeds(f.transforms, 4);
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        const double cpuStart = ThreadCpuSeconds();
        const std::string a = HashThroughProcedure(f, path);
        oursCpu.push_back(ThreadCpuSeconds() - cpuStart);
        ours.push_back(Seconds(Clock::now() - start));
        start = Clock::now();
        double cpu = 0;
        const std::string b = OpenSslTool(f, path, &cpu);
        tool.push_back(Seconds(Clock::now() - start));
        toolCpu.push_back(cpu);
        agree = agree && a == expected && b == expected;
        KeepFaster(alone, MeasureTransformSpeeds(f.transforms, 4));
    }
    const double mib = static_cast<double>(size) / MiB;
    const std::string toolName = std::string("openssl ") + f.Tool();
    std::printf("\n%s (%s -> HashFile) over a 512 MiB file in the page cache,\n"
                "five turns each beside `%s` on the same file, and the transforms alone between them:\n", f.name,
                f.procedure, toolName.c_str());
    PrintTurns(f.procedure, ours, oursCpu, toolName, tool, toolCpu, std::string(f.name) + " / " + toolName);
    std::printf("  %s\n", TransformsLine(f, alone, "1 MiB, best of 24 taken between the turns").c_str());
    const std::size_t faster = FastestMeasured(alone);
    const double best = alone[faster].MiBPerSecond();
    std::printf("  throughput ratio %s / the faster transform (%s), by processor time: %.3f (by the clock: %.3f)\n",
                f.name, f.transforms.options[faster].name, mib / Best(oursCpu) / best, mib / Best(ours) / best);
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
        const bool right = peaks[i] > 0 && answer == ReferenceDigest(f, path);
        ok = ok && right;
        std::printf("  %3zu MiB file: peak %6ld KiB  digest %s %s\n", sizes[i] / MiB, peaks[i],
                    right ? "agrees with openssl" : "WRONG or child failed", f.Tool());
    }
    // A buffer that grew with the file would show hundreds of MiB here.
    const long growth = peaks[1] - peaks[0];
    const bool flat = growth < 1024;
    std::printf("  growth from 64 MiB to 512 MiB: %ld KiB (%s)\n", growth, flat ? "does not grow" : "GROWS");
    return ok && flat;
}

// The value after "KEY": in the first line of the host's report that has the
// mark: a text without its quotes, a number, or a list as it stands.
std::string Field(const std::string& report, const std::string& lineMark, const std::string& key) {
    const std::size_t line = report.find(lineMark);
    if (line == std::string::npos) return {};
    const std::size_t at = report.find("\"" + key + "\":", line);
    if (at == std::string::npos) return {};
    std::size_t from = at + key.size() + 3;
    if (report[from] == '[') return report.substr(from, report.find(']', from) + 1 - from);  // a list, whole
    const bool text = report[from] == '"';
    if (text) ++from;
    const std::size_t to = text ? report.find('"', from) : report.find_first_of(",}]", from);
    return report.substr(from, to - from);
}

// Every line of the host's report that has the mark.
std::vector<std::string> Lines(const std::string& report, const std::string& lineMark) {
    std::vector<std::string> lines;
    for (std::size_t at = report.find(lineMark); at != std::string::npos; at = report.find(lineMark, at + 1)) {
        const std::size_t start = report.rfind('\n', at) == std::string::npos ? 0 : report.rfind('\n', at) + 1;
        lines.push_back(report.substr(start, report.find('\n', at) - start));
    }
    return lines;
}

// The speeds of the digest's transforms in a "transform_throughput" line of
// the host's report, in MiB/s, as TransformSpeed holds them; a transform the
// host did not run (null) does not run here either.
std::vector<TransformSpeed> ReportedSpeeds(const FileFunction& f, const std::string& line) {
    std::vector<TransformSpeed> speeds(f.transforms.options.size());
    for (std::size_t k = 0; k < speeds.size(); ++k) {
        const double mibPerSecond = std::atof(Field(line, "mib_per_s", f.transforms.options[k].name).c_str());
        if (mibPerSecond > 0) {
            speeds[k].runs = true;
            speeds[k].seconds = static_cast<double>(kTransformSpeedBytes) / 1048576 / mibPerSecond;
        }
    }
    return speeds;
}

std::string WindowsPath(const std::string& path) {
    std::string windows = "Z:";
    for (char c : path) windows += c == '/' ? std::string("\\\\") : std::string(1, c);
    return windows;
}

// A module's file function under Wine, in the test host (tools/wine/run32 or
// run64). The host first says what processor its process sees: an emulator
// (run32 through qemu-i386 where the kernel cannot run 32-bit programs) names
// one of its own, and a figure taken there would measure the emulator, so
// none is. Natively: five turns, each one call on a 512 MiB file in a host
// process of its own (timed by the host, by the clock and by processor time,
// so Wine's start is not counted) and then the openssl tool (native) on the
// same file, its answer checked too, so that what else the machine does
// weighs on both alike. Each of
// the digest's transforms is also measured alone in the same host process,
// before and after the call: the file function's throughput held against the
// faster one shows whether the module runs it. Then the peak memory of the host process for one
// call on a 64 MiB and on a 512 MiB file.
bool WineFile(const FileFunction& f, int bits) {
    const std::string root = KESTROVA_SOURCE_DIR, build = root + (bits == 32 ? "/build/win32" : "/build/win64");
    const std::string run = root + (bits == 32 ? "/tools/wine/run32" : "/tools/wine/run64"),
                      module = build + "/" + f.module, host = build + "/xllhost/xllhost.exe";
    const std::string tool = std::string("openssl ") + f.Tool();
    std::printf("\n%s of the %d-bit %s under Wine (tools/wine/run%d, xllhost):\n", f.name, bits, f.module, bits);
    for (const std::string& needed : {run, module, host})
        if (::access(needed.c_str(), R_OK) != 0) {
            std::printf("  not measured: %s is missing (build the win%d preset, install Wine)\n", needed.c_str(), bits);
            return true;
        }
    const std::string script = bench::ScratchDir() + "/wine-script";
    auto writeScript = [&](const std::string& lines) {
        if (std::FILE* f = std::fopen(script.c_str(), "w")) {
            std::fputs(lines.c_str(), f);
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
    const std::string cpu = "\"event\":\"cpu\"";
    const std::string seen = Field(report, cpu, "brand");
    const bool native = seen == brand;
    const std::string digestName = f.transforms.digest;
    std::printf("  the host's process sees \"%s\" (%s); the %s gate lets %s run there; the module's choosing\n"
                "  code, run by the host in that process, picks %s in %.1f us (the module times for itself)\n",
                seen.c_str(), native ? "runs natively" : "emulated", f.Tool(),
                Field(report, cpu, digestName + "_gate_allows").c_str(),
                Field(report, cpu, digestName + "_choice_timed_by_host").c_str(),
                std::atof(Field(report, cpu, digestName + "_choice_microseconds").c_str()));
    if (!native) {
        std::printf("  not measured: an emulated run times the emulator\n");
        return true;
    }

    const std::string big = bench::PatternFile(512 * MiB), small = bench::PatternFile(64 * MiB);
    const std::string expected = ReferenceDigest(f, big);
    constexpr int turns = 5;
    const std::string measureTransforms = "{\"transform_throughput\":\"" + digestName + "\"}\n";
    writeScript(measureTransforms + "{\"stress\":[\"" + f.name + "\"],\"threads\":1,\"calls\":1,\"texts\":[\"" +
                WindowsPath(big) + "\"]}\n" + measureTransforms);
    std::vector<double> wine, wineCpu, toolClock, toolCpu;
    std::string digest;
    bool toolAgrees = true;  // every timed run of the tool gave the reference digest
    std::vector<TransformSpeed> alone(f.transforms.options.size());
    for (int turn = 0; turn < turns; ++turn) {
        if (!bench::RunChild({run, host, "--addin", module, "--script", script}, report)) {
            std::printf("  the host failed:\n%s\n", report.c_str());
            return false;
        }
        const std::string got = Field(report, "\"stress_result\"", "str");
        digest = turn == 0 || got == digest ? got : "differing digests";
        wine.push_back(std::atof(Field(report, "\"event\":\"stress\"", "seconds").c_str()));
        wineCpu.push_back(std::atof(Field(report, "\"event\":\"stress\"", "cpu_seconds").c_str()));
        for (const std::string& line : Lines(report, "\"event\":\"transform_throughput\""))
            KeepFaster(alone, ReportedSpeeds(f, line));
        const auto start = Clock::now();
        double cpuSeconds = 0;
        toolAgrees = OpenSslTool(f, big, &cpuSeconds) == expected && toolAgrees;
        toolClock.push_back(Seconds(Clock::now() - start));
        toolCpu.push_back(cpuSeconds);
    }
    const double mib = 512.0;
    std::printf("  512 MiB file, %d turns each, alternating (processor time of the host process in 10 ms steps):\n",
                turns);
    PrintTurns("one call in the host", wine, wineCpu, tool + " (native)", toolClock, toolCpu,
               "Wine " + std::string(f.name) + " (" + std::to_string(bits) + "-bit) / " + tool);
    // Each host process measures the transforms before and after its call,
    // every time the best of 20 rounds; the best of all those counts.
    const std::string how = "1 MiB, best of 20 in each of the " + std::to_string(turns) +
                            " host processes, before and after its call, and the best of those";
    std::printf("  %s\n", TransformsLine(f, alone, how.c_str()).c_str());
    const std::size_t faster = FastestMeasured(alone);
    const double fastest = alone[faster].MiBPerSecond();
    std::printf("  throughput ratio Wine %s (%d-bit) / the faster transform (%s), each the best over the same %d host\n"
                "  processes, by processor time: %.3f (by the clock: %.3f)\n",
                f.name, bits, alone[faster].runs ? f.transforms.options[faster].name : "none", turns,
                Best(wineCpu) > 0 && fastest > 0 ? mib / Best(wineCpu) / fastest : 0.0,
                fastest > 0 ? mib / Best(wine) / fastest : 0.0);
    const bool agree = !expected.empty() && digest == expected && toolAgrees;
    std::printf("  digests %s: %s\n", agree ? "agree" : "DIFFER", digest.c_str());

    long peaks[2] = {};
    bool ok = agree;
    const std::string* files[2] = {&small, &big};
    for (int i = 0; i < 2; ++i) {
        writeScript("{\"call\":\"" + std::string(f.name) + "\",\"text\":\"" + WindowsPath(*files[i]) + "\"}\n");
        peaks[i] = bench::RunChild({run, host, "--addin", module, "--script", script}, report)
                       ? std::atol(Field(report, "\"event\":\"summary\"", "peak_working_set_kib").c_str())
                       : -1;
        const bool right = Field(report, "\"event\":\"call\"", "str") == ReferenceDigest(f, *files[i]);
        ok = ok && right;
        std::printf("  peak resident memory of the host process, %3d MiB file: %ld KiB  digest %s %s\n",
                    i == 0 ? 64 : 512, peaks[i], right ? "agrees with openssl" : "WRONG or host failed", f.Tool());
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
