// The process's resident memory as the kernel reports it, for the benchmarks
// that give a document's cost in memory.
#pragma once

#include <cstring>
#include <fstream>
#include <string>

namespace tessaloom::bench {

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS"); 0 when missing.
inline double StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::stod(line.substr(n + 1));
    return 0;
}

inline double StatusMB(const char* field) { return StatusKiB(field) / 1024.0; }
inline double StatusBytes(const char* field) { return StatusKiB(field) * 1024.0; }

// Starts a new peak: the kernel sets the peak resident size to the present one.
inline void ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

}  // namespace tessaloom::bench
