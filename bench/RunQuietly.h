// A command run as a child with its output silenced (or its error stream kept in a file),
// timed by the wall clock and by the CPU time it and everything it waited for used.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

struct Timing {
    bool ok = false;
    double wall = 0.0;
    double cpu = 0.0;  // user + sys of the child and everything it waited for
};

inline Timing RunQuietly(std::vector<std::string> arguments, const char* errorPath = "/dev/null") {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Timing timing;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = -1;
    rusage usage{};
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) wait4(pid, &status, 0, &usage);
    timing.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    timing.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    timing.ok = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return timing;
}
