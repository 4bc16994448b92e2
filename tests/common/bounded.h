// Calls that hang or never end when the code under test goes wrong run in a
// child process with a time limit, so such a fault fails its test instead of
// stalling the suite.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

// The text `call` returns when run in a child process; when the child does not
// answer within `limit` (it is then killed) or dies, a text that says so.
inline std::string RunBounded(const std::function<std::string()>& call,
                              std::chrono::seconds limit = std::chrono::seconds(10)) {
    int channel[2];
    if (::pipe(channel) != 0) return "(no pipe for the child)";
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return "(no child process)";
    }
    if (child == 0) {
        ::close(channel[0]);
        const std::string answer = call();
        for (std::size_t sent = 0; sent < answer.size();) {
            const ssize_t n = ::write(channel[1], answer.data() + sent, answer.size() - sent);
            if (n <= 0) ::_exit(1);
            sent += static_cast<std::size_t>(n);
        }
        // No exit handlers: the parent's test framework and sanitizers stay the parent's.
        ::_exit(0);
    }
    ::close(channel[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string answer;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd ready{channel[0], POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    if (timedOut) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (timedOut) return "(no answer within " + std::to_string(limit.count()) + " s)";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "(the child failed with status " + std::to_string(status) + ")";
    return answer;
}
