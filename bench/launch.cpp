// Start-up time and peak memory of a program against its floor, each in a process of its own.
//
//   bench_launch [--information] [--argument ARGUMENT] RUNS LINGER_MS PROGRAM FLOOR_PROGRAM
//                [FLOOR_ARGUMENT]
//
// With --information the figures carry no target: their floor is no fair one to hold the
// program to (an empty window, say, loads no font engine at all). --argument gives PROGRAM an
// argument after LINGER_MS, as FLOOR_ARGUMENT gives the floor one.
//
// Both programs print "first-paint-ns N" (the monotonic clock) when their window is first
// painted; start-up runs from just before the spawn to then. Peak memory is the child's own
// maximum resident set, from wait4. The two alternate, and a first pair warms the file cache.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include "bench/median.h"

extern char** environ;

namespace {

// Start-up within 5 % of its floor and peak memory within 10 %.
constexpr double StartupTarget = 1.05;
constexpr double MemoryTarget = 1.10;

struct Launch {
    double startupMs = 0;
    double peakMiB = 0;
};

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<Launch> launch(const char* program, const std::string& lingerMs, const char* extra) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::string programArg = program;
    std::string lingerArg = lingerMs;
    std::string extraArg = extra != nullptr ? extra : "";
    char* const args[] = {programArg.data(), lingerArg.data(),
                          extra != nullptr ? extraArg.data() : nullptr, nullptr};

    pid_t child = 0;
    const long long spawnedNs = monotonicNs();
    const int spawnError = posix_spawn(&child, program, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawnError != 0) {
        close(pipeFds[0]);
        std::fprintf(stderr, "cannot start %s: %s\n", program, std::strerror(spawnError));
        return std::nullopt;
    }
    const std::string output = readAll(pipeFds[0]);
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);

    const std::size_t at = output.find("first-paint-ns ");
    if (at == std::string::npos) {
        std::fprintf(stderr, "%s never painted its window\n", program);
        return std::nullopt;
    }
    const long long paintedNs = std::atoll(output.c_str() + at + std::strlen("first-paint-ns "));
    return Launch{static_cast<double>(paintedNs - spawnedNs) / 1e6,
                  static_cast<double>(usage.ru_maxrss) / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
    bool information = false;
    const char* argument = nullptr;
    for (;;) {
        if (argc > 1 && std::strcmp(argv[1], "--information") == 0) {
            information = true;
            --argc;
            ++argv;
        } else if (argc > 2 && std::strcmp(argv[1], "--argument") == 0) {
            argument = argv[2];
            argc -= 2;
            argv += 2;
        } else {
            break;
        }
    }
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr,
                     "usage: bench_launch [--information] [--argument ARGUMENT] RUNS LINGER_MS "
                     "PROGRAM FLOOR_PROGRAM [FLOOR_ARGUMENT]\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const std::string lingerMs = argv[2];
    const char* program = argv[3];
    const char* floorProgram = argv[4];
    const char* floorArgument = argc == 6 ? argv[5] : nullptr;
    const std::string floorName =
        std::string("minimal window") +
        (floorArgument != nullptr ? " with " + std::string(floorArgument) : "");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    if (!launch(program, lingerMs, argument) || !launch(floorProgram, lingerMs, floorArgument)) {
        return 1;
    }
    std::vector<double> startups;
    std::vector<double> startupRatios;
    std::vector<double> peaks;
    std::vector<double> peakRatios;
    for (int i = 0; i < runs; ++i) {
        // Alternating the order keeps whatever the first of a pair pays from favouring one.
        std::optional<Launch> measured;
        std::optional<Launch> floor;
        if (i % 2 == 0) {
            measured = launch(program, lingerMs, argument);
            floor = launch(floorProgram, lingerMs, floorArgument);
        } else {
            floor = launch(floorProgram, lingerMs, floorArgument);
            measured = launch(program, lingerMs, argument);
        }
        if (!measured || !floor) {
            return 1;
        }
        std::printf("  run %d: start-up %.2f ms against %.2f ms, peak %.2f MiB against %.2f MiB\n",
                    i + 1, measured->startupMs, floor->startupMs, measured->peakMiB,
                    floor->peakMiB);
        startups.push_back(measured->startupMs);
        startupRatios.push_back(measured->startupMs / floor->startupMs);
        peaks.push_back(measured->peakMiB);
        peakRatios.push_back(measured->peakMiB / floor->peakMiB);
    }
    const auto target = [information](double ratio) {
        char text[64];
        if (information) {
            std::snprintf(text, sizeof text, "no target");
        } else {
            std::snprintf(text, sizeof text, "target <= %.2f", ratio);
        }
        return std::string(text);
    };
    std::printf("start-up to first paint (ratio to %s): %.2f ms (ratio %.3f, %s)\n",
                floorName.c_str(), virlok::median(startups), virlok::median(startupRatios),
                target(StartupTarget).c_str());
    std::printf("peak memory, max RSS (ratio to %s): %.2f MiB (ratio %.3f, %s)\n",
                floorName.c_str(), virlok::median(peaks), virlok::median(peakRatios),
                target(MemoryTarget).c_str());
    return 0;
}
