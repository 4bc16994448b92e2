// Child processes of the benchmark program: itself again in a child mode, or
// another program (the Windows modules' host under Wine).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"

extern char** environ;

// readlink does not add a terminator, so the string is built from the n bytes it returned; an
// empty path means the link could not be read.
std::string bench::SelfPath() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    return std::string(self, static_cast<std::size_t>(n));
}

bool bench::RunChild(std::vector<std::string> args, std::string& output, const std::string& setting) {
    output.clear();
    if (args.empty() || args[0].empty()) return false;
    // This process's environment, with `setting` in place of any value of its name.
    std::vector<char*> envp;
    // The name keeps its '=', so "A=1" matches only variables named exactly A; with no '=', find
    // gives npos, npos + 1 wraps to 0, and the name is empty, so nothing is replaced or added.
    const std::string name = setting.substr(0, setting.find('=') + 1);
    for (char** e = environ; *e != nullptr; ++e)
        if (name.empty() || std::strncmp(*e, name.c_str(), name.size()) != 0) envp.push_back(*e);
    // envp needs non-const char*, and the copy must outlive the posix_spawn call.
    std::string settingCopy = setting;
    if (!name.empty()) envp.push_back(settingCopy.data());
    envp.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and it drops its copy of the read
    // end.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    char chunk[4096];
    for (ssize_t got; spawned == 0 && (got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        output.append(chunk, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    if (spawned != 0) return false;
    int status = 0;
    // A child killed by a signal, or one that exits with a nonzero status, counts as a failure
    // even when it printed output.
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
