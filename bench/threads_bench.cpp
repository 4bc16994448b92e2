// Calls per second of the thread-safe md5_from_utf8_string12 and
// sha256_from_utf8_string12 on one and two threads, beside two references
// measured the same way: the bare digest and hex of the same bytes (what the
// machine itself allows two threads, since it is shared), and MD5's call's own
// allocation pattern alone (whether the allocator serialises the threads).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bare_digest.h"
#include "bench/bench.h"
#include "functions/worksheet.h"
#include "sha256addin/worksheet.h"
#include "xlapi/records.h"

namespace {

constexpr char16_t kWide[] = u"Kestrova digest of 32 characters";
constexpr char kText[] = "Kestrova digest of 32 characters";

template <LPXLOPER12 (*Procedure)(const XCHAR*)>
void Utf8Call12(benchmark::State& state) {
    for (auto _ : state) {
        XLOPER12* r = Procedure(kWide);
        benchmark::DoNotOptimize(r);
        xlAutoFree12(r);
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename Digest>
void BareHex(benchmark::State& state) {
    char hex[Digest::hexSize];
    for (auto _ : state) benchmark::DoNotOptimize(Digest::Hex(kText, 32, hex));
    state.SetItemsProcessed(state.iterations());
}

// The blocks one call allocates, in its order and sizes: the argument, its
// UTF-8 text, the hex text, the record, the hex widened into the returned
// string; each freed where the call frees it.
void AllocatorOnly(benchmark::State& state) {
    for (auto _ : state) {
        void* argument = ::operator new(66);
        benchmark::DoNotOptimize(argument);
        void* utf8 = ::operator new(33);
        benchmark::DoNotOptimize(utf8);
        ::operator delete(argument);
        void* hex = ::operator new(33);
        benchmark::DoNotOptimize(hex);
        ::operator delete(utf8);
        void* record = ::operator new(32);
        void* wide = ::operator new(66);
        benchmark::DoNotOptimize(record);
        benchmark::DoNotOptimize(wide);
        ::operator delete(hex);
        ::operator delete(wide);
        ::operator delete(record);
    }
    state.SetItemsProcessed(state.iterations());
}

[[maybe_unused]] const int registered = [] {
    const struct {
        const char* name;
        void (*run)(benchmark::State&);
    } rows[] = {{"threads/md5_from_utf8_string12", Utf8Call12<md5_from_utf8_string12>},
                {"threads/bare_md5_hex", BareHex<bench::BareMd5>},
                {"threads/sha256_from_utf8_string12", Utf8Call12<sha256_from_utf8_string12>},
                {"threads/bare_sha256_hex", BareHex<bench::BareSha256>},
                {"threads/allocator_only", AllocatorOnly}};
    for (const auto& row : rows) {
        benchmark::RegisterBenchmark(row.name, row.run)
            ->Threads(1)->Threads(2)->UseRealTime()->MinTime(0.5)->Repetitions(3)->ReportAggregatesOnly(true);
        const std::string one = std::string(row.name) + "/threads:1_median";
        const std::string two = std::string(row.name) + "/threads:2_median";
        bench::AddRatio(std::string(row.name) + " per second, 2 threads / 1 thread", two, one,
                        bench::Metric::ItemsPerSecond);
    }
    return 0;
}();

}  // namespace
