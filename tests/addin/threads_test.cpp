// The eight procedures of the module under test (tests/addin/flavour.h) from
// several threads at once, checked for what a
// thread-safety fault would break: a result that another call overwrote (the
// text differs from the single-threaded oracle), a record shared between calls
// (released twice: the sanitizers stop the test), a result not marked for
// xlAutoFree, and any call into the host from a calculation thread (the fake
// host records it). The threads start together so the calls overlap from the
// first. Also run under ThreadSanitizer (the tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/addin/flavour.h"
#include "tests/common/returned.h"
#include "tests/common/temp_file.h"
#include "tests/host/fake_host.h"
#include "xlapi/records.h"

namespace {

TEST(Threads, EightProceduresAtOnce) {
    TempDir dir;
    std::vector<std::string> paths;
    std::vector<std::u16string> widePaths;
    std::vector<std::string> contents;
    for (std::size_t size : {0u, 3000u, 70000u}) {
        contents.push_back(PatternBytes(size));
        paths.push_back(dir.Write("f" + std::to_string(size), contents.back()));
        widePaths.push_back(Utf16(paths.back()));
    }
    const std::vector<std::string> texts = {"", "a", "thread-safe", std::string(500, 'x'), "caf\xe9"};
    std::vector<std::u16string> wideTexts;
    for (const auto& t : texts) {
        std::u16string w;
        for (unsigned char c : t) w += c;  // the ANSI code page here agrees with Latin-1 on these
        wideTexts.push_back(w);
    }

    struct Job {
        std::function<std::string()> call;
        std::string expected;
    };
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        const std::u16string& w = wideTexts[i];
        std::string utf8;
        for (char16_t c : w) {
            if (c < 0x80) {
                utf8 += static_cast<char>(c);
            } else {
                utf8 += static_cast<char>(0xC0 | (c >> 6));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        const flavour::Module& m = flavour::Under();
        const std::string mb = m.oracle(t), wc = m.Oracle(w), u8 = m.oracle(utf8);
        jobs.push_back({[&t, &m] { return TakeReturned(m.MultiByte().call4(t.c_str())); }, mb});
        jobs.push_back({[&w, &m] { return TakeReturned(m.MultiByte().call12(w.c_str())); }, mb});
        jobs.push_back({[&t, &m] { return TakeReturned(m.WideChar().call4(t.c_str())); }, wc});
        jobs.push_back({[&w, &m] { return TakeReturned(m.WideChar().call12(w.c_str())); }, wc});
        jobs.push_back({[&t, &m] { return TakeReturned(m.Utf8().call4(t.c_str())); }, u8});
        jobs.push_back({[&w, &m] { return TakeReturned(m.Utf8().call12(w.c_str())); }, u8});
    }
    const flavour::Function& file = flavour::Under().File();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string expected = flavour::Under().oracle(contents[i]);
        jobs.push_back({[&p = paths[i], &file] { return TakeReturned(file.call4(p.c_str())); }, expected});
        jobs.push_back({[&p = widePaths[i], &file] { return TakeReturned(file.call12(p.c_str())); }, expected});
    }
    jobs.push_back({[&file] { return TakeReturned(file.call12(u"/nonexistent")); }, "#N/A"});
    jobs.push_back({[&file] { return TakeReturned(file.call4("/nonexistent")); }, "#N/A"});

    constexpr int kThreads = 6;
    constexpr int kCallsPerThread = 3000;
    std::atomic<int> wrong{0};
    std::mutex firstWrongLock;
    std::string firstWrong;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kCallsPerThread; ++i) {
                const Job& job = jobs[(static_cast<std::size_t>(i) * 7 + static_cast<std::size_t>(t)) % jobs.size()];
                const std::string got = job.call();
                if (got == job.expected) continue;
                if (wrong++ == 0) {
                    const std::lock_guard<std::mutex> hold(firstWrongLock);
                    firstWrong = "got " + got + ", expected " + job.expected;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0) << "first: " << firstWrong;
    EXPECT_TRUE(fakehost::TheHost().calls.empty()) << "a worksheet procedure called the host";
}

}  // namespace
