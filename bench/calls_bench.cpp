// What one worksheet call costs beyond the digest itself: each of the eight
// procedures of each module on a 32-character text (the file procedures on a
// 32-byte file), with the host's xlAutoFree/xlAutoFree12 of the answer, beside
// a bare digest and hex of the same bytes (MD5 for Kestrova.xll, SHA-256 for
// KestrovaSHA256.xll). Each call's allocations and conversion calls are
// counted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "bench/bare_digest.h"
#include "bench/bench.h"
#include "bench/counting.h"
#include "functions/worksheet.h"
#include "sha256addin/worksheet.h"
#include "xlapi/records.h"

namespace {

// 32 ASCII characters: the same bytes in the ANSI code page and in UTF-8.
constexpr char kText[] = "Kestrova digest of 32 characters";
constexpr char16_t kWide[] = u"Kestrova digest of 32 characters";
static_assert(sizeof kText == 33 && sizeof kWide == 66);

std::string Answer(const XLOPER* r) {
    if (r == nullptr || (r->xltype & xltypeMask) != xltypeStr) return "not a string";
    return std::string(r->val.str + 1, static_cast<unsigned char>(r->val.str[0]));
}

std::string Answer(const XLOPER12* r) {
    if (r == nullptr || (r->xltype & xltypeMask) != xltypeStr) return "not a string";
    std::string text;
    for (int i = 1; i <= r->val.str[0]; ++i) text += static_cast<char>(r->val.str[i]);
    return text;
}

void Release(XLOPER* r) { xlAutoFree(r); }
void Release(XLOPER12* r) { xlAutoFree12(r); }

const std::string& FilePath() {
    static const std::string path = [] {
        const std::string p = bench::ScratchDir() + "/text32";
        if (std::FILE* f = std::fopen(p.c_str(), "wb")) {
            std::fwrite(kText, 1, 32, f);
            std::fclose(f);
        }
        return p;
    }();
    return path;
}

const std::u16string& WideFilePath() {
    static const std::u16string path(FilePath().begin(), FilePath().end());
    return path;
}

// One procedure: call, check the first answer, hand every answer back as the
// host does, and report allocations and conversions per call.
template <typename Char, typename Result>
void Call(benchmark::State& state, Result* (*procedure)(const Char*), const Char* argument,
          const std::string& expected) {
    {
        Result* first = procedure(argument);
        const std::string answer = Answer(first);
        Release(first);
        if (answer != expected) {
            state.SkipWithError(("answer " + answer + ", expected " + expected).c_str());
            return;
        }
    }
    const counting::Counts before = counting::Now();
    for (auto _ : state) {
        Result* r = procedure(argument);
        benchmark::DoNotOptimize(r);
        Release(r);
    }
    const counting::Counts after = counting::Now();
    const double calls = static_cast<double>(state.iterations());
    state.counters["allocs/call"] = static_cast<double>(after.allocations - before.allocations) / calls;
    state.counters["frees/call"] = static_cast<double>(after.frees - before.frees) / calls;
    state.counters["convs/call"] = static_cast<double>(after.conversions - before.conversions) / calls;
}

template <typename Digest>
void BareHex(benchmark::State& state, const void* bytes, std::size_t length) {
    char hex[Digest::hexSize];
    for (auto _ : state) benchmark::DoNotOptimize(Digest::Hex(bytes, length, hex));
}

// The reference for the file procedures: open, read and close the same file
// with the C runtime, then the digest and hex of its bytes.
template <typename Digest>
void BareFileHex(benchmark::State& state) {
    char hex[Digest::hexSize];
    unsigned char content[64];
    for (auto _ : state) {
        std::FILE* f = std::fopen(FilePath().c_str(), "rb");
        std::size_t length = 0;
        for (std::size_t got; (got = std::fread(content + length, 1, sizeof content - length, f)) > 0;)
            length += got;
        std::fclose(f);
        benchmark::DoNotOptimize(Digest::Hex(content, length, hex));
    }
}

// A call costs a few hundred nanoseconds, so one disturbance of a shared
// machine can move a single measurement by a tenth: each figure is the median
// of five, and each ratio is between medians.
benchmark::internal::Benchmark* Repeated(benchmark::internal::Benchmark* b) {
    return b->Repetitions(5)->ReportAggregatesOnly(true);
}

// The eight procedures of one module.
struct Procedures {
    LPXLOPER (*mb4)(const char*);
    LPXLOPER12 (*mb12)(const XCHAR*);
    LPXLOPER (*wc4)(const char*);
    LPXLOPER12 (*wc12)(const XCHAR*);
    LPXLOPER (*utf84)(const char*);
    LPXLOPER12 (*utf812)(const XCHAR*);
    LPXLOPER (*file4)(const char*);
    LPXLOPER12 (*file12)(const XCHAR*);
};

// Every procedure of a module beside the bare digest of its bytes: the
// 32-byte text for the ANSI and UTF-8 procedures, its 64 UTF-16 bytes for the
// wide ones, and for the file procedures both the bare digest and the bare
// reading of the file too.
template <typename Digest>
void RegisterModule(const std::string& digest, const std::string& stem, const Procedures& p) {
    static char narrowHex[Digest::hexSize], wideHex[Digest::hexSize];
    Digest::Hex(kText, 32, narrowHex);
    Digest::Hex(kWide, 64, wideHex);
    const std::string bare32 = "bare_" + digest + "_hex/32B", bare64 = "bare_" + digest + "_hex/64B",
                      bareFile = "bare_file_" + digest + "_hex/32B";
    Repeated(benchmark::RegisterBenchmark(bare32.c_str(), BareHex<Digest>, kText, std::size_t{32}));
    Repeated(benchmark::RegisterBenchmark(bare64.c_str(), BareHex<Digest>, kWide, std::size_t{64}));
    Repeated(benchmark::RegisterBenchmark(bareFile.c_str(), BareFileHex<Digest>));

    const std::string narrow = narrowHex, wide = wideHex;
    const struct {
        const char* suffix;
        const std::string& reference;
        std::function<void(benchmark::State&)> run;
    } rows[] = {
        {"mb_string4", bare32, [=](benchmark::State& s) { Call(s, p.mb4, kText, narrow); }},
        {"mb_string12", bare32, [=](benchmark::State& s) { Call(s, p.mb12, kWide, narrow); }},
        {"wc_string4", bare64, [=](benchmark::State& s) { Call(s, p.wc4, kText, wide); }},
        {"wc_string12", bare64, [=](benchmark::State& s) { Call(s, p.wc12, kWide, wide); }},
        {"utf8_string4", bare32, [=](benchmark::State& s) { Call(s, p.utf84, kText, narrow); }},
        {"utf8_string12", bare32, [=](benchmark::State& s) { Call(s, p.utf812, kWide, narrow); }},
        {"file4", bare32, [=](benchmark::State& s) { Call(s, p.file4, FilePath().c_str(), narrow); }},
        {"file12", bare32, [=](benchmark::State& s) { Call(s, p.file12, WideFilePath().c_str(), narrow); }},
    };
    for (const auto& row : rows) {
        const std::string procedure = stem + row.suffix, name = "call/" + procedure;
        Repeated(benchmark::RegisterBenchmark(name.c_str(), row.run));
        bench::AddRatio(procedure + " call+free / " + row.reference, name + "_median", row.reference + "_median",
                        bench::Metric::Time);
        if (std::strncmp(row.suffix, "file", 4) == 0)
            bench::AddRatio(procedure + " call+free / " + bareFile, name + "_median", bareFile + "_median",
                            bench::Metric::Time);
    }
}

[[maybe_unused]] const int registered = [] {
    RegisterModule<bench::BareMd5>("md5", "md5_from_",
                            {md5_from_mb_string4, md5_from_mb_string12, md5_from_wc_string4, md5_from_wc_string12,
                             md5_from_utf8_string4, md5_from_utf8_string12, md5_from_file4, md5_from_file12});
    RegisterModule<bench::BareSha256>("sha256", "sha256_from_",
                               {sha256_from_mb_string4, sha256_from_mb_string12, sha256_from_wc_string4,
                                sha256_from_wc_string12, sha256_from_utf8_string4, sha256_from_utf8_string12,
                                sha256_from_file4, sha256_from_file12});
    return 0;
}();

}  // namespace
