#include "platform/win32/work_check.h"

#include <chrono>

namespace tessaloom {
namespace {

// How often the check is asked at most: often enough that an end waits for
// a small part of the 250 ms it may take, rarely enough that pumping the
// messages costs nothing next to the work.
constexpr auto kInterval = std::chrono::milliseconds(10);

WorkCheck g_check = nullptr;
bool g_abandoned = false;
std::chrono::steady_clock::time_point g_lastAsked{};

}  // namespace

WorkCheck SetWorkCheck(WorkCheck check) {
    WorkCheck previous = g_check;
    g_check = check;
    g_abandoned = false;
    g_lastAsked = {};
    return previous;
}

bool WorkAbandoned() {
    if (g_abandoned) return true;
    if (!g_check) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - g_lastAsked < kInterval) return false;
    g_lastAsked = now;
    g_abandoned = g_check();
    return g_abandoned;
}

}  // namespace tessaloom
