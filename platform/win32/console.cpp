// The console's control events over SIGINT, SIGHUP and SIGTERM: a signal
// handler that only writes to a pipe, and a thread that reads the pipe and
// calls the handler routines, or ends the process when the end is forced.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/forced_end.h"
#include "platform/win32/kernel.h"
#include "platform/win32/test_hooks.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM};

// The same signal again within this time of the first is the same request:
// senders such as timeout(1) signal the process and then its whole process
// group, so the saver gets one request twice.  Later, or another signal,
// forces the end.
constexpr int64_t kSameRequestMs = 2000;

// The pipe's byte: the signal's number, with this bit when it forces the end.
constexpr unsigned char kForcedBit = 0x80;

std::mutex g_mutex;
std::vector<PHANDLER_ROUTINE> g_routines;
bool g_installed = false;
int g_pipe[2] = {-1, -1};

// The signal on its way to the routines (0: none yet) and when it came (0:
// being set by a handler on another thread this moment).  Signals sent to the
// process and then to its group can be handled on two threads at once: the
// first is taken by a compare-and-swap, so only one of them is the request.
std::atomic<int> g_firstSignal{0};
std::atomic<int64_t> g_firstAtMs{0};
// The signal that forced the end (0: not forced) and when it came.
std::atomic<int> g_forcedSignal{0};
std::atomic<int64_t> g_forcedAtMs{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "the signal handler reads these");
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads these");

// The same signal as `taken` (taken at `atMs`) within the time that makes it
// the same request.
bool SameRequest(int signal, int taken, const std::atomic<int64_t>& atMs, int64_t now) {
    if (signal != taken) return false;
    const int64_t at = atMs.load();
    return at == 0 || now - at < kSameRequestMs;
}
// The signal a routine took: the process ends by it at exit.
volatile sig_atomic_t g_exitSignal = 0;

// Partial files: a path per place, in use while its state is kRegistered.
constexpr int kPartialPlaces = 16;
constexpr size_t kMaxPartialPath = 4096;
enum : int { kFree = 0, kWriting = 1, kRegistered = 2 };
struct PartialPlace {
    std::atomic<int> state{kFree};
    char path[kMaxPartialPath];
};
PartialPlace g_partial[kPartialPlaces];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads these");

// Held from a partial file's registration until its creation is over, and by
// a forced end from before it removes the registered files until the process
// is gone: no file is created after that removal and left behind.
std::timed_mutex g_creating;

constexpr int kMaxForcedEndRoutines = 8;
std::atomic<void (*)()> g_forcedEndRoutines[kMaxForcedEndRoutines];
std::atomic<int> g_forcedEndRoutineCount{0};

// Async-signal-safe (clock_gettime is).
int64_t MonotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Removes the partial files still registered.  Async-signal-safe: atomic
// loads, a copy into a local buffer and unlink.
void RemovePartialFiles() {
    for (PartialPlace& place : g_partial) {
        if (place.state.load(std::memory_order_acquire) != kRegistered) continue;
        char path[kMaxPartialPath];
        size_t n = 0;
        while (n + 1 < kMaxPartialPath && place.path[n]) {
            path[n] = place.path[n];
            ++n;
        }
        path[n] = '\0';
        // Still the same registration: the path copied is the file's.
        if (place.state.load(std::memory_order_acquire) == kRegistered) unlink(path);
    }
}

DWORD EventOf(int signal) {
    switch (signal) {
        case SIGINT: return CTRL_C_EVENT;
        case SIGHUP: return CTRL_CLOSE_EVENT;
        default: return CTRL_SHUTDOWN_EVENT;
    }
}

// Ends the process by `signal` with its default disposition.  Async-signal-safe.
[[noreturn]] void EndBySignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached: the default action of all three ends the process
}

// Only async-signal-safe work here: the clock, atomics, write, and at the
// very last unlink and ending the process.
void OnSignal(int signal) {
    const int saved = errno;
    const int64_t now = MonotonicMs();
    unsigned char byte = static_cast<unsigned char>(signal);
    if (const int forced = g_forcedSignal.load()) {
        // The forced end is under way on the console's thread.  The same
        // signal again at once is the same request; anything else means
        // that end has not come: the partial files go, and the process.
        if (SameRequest(signal, forced, g_forcedAtMs, now)) {
            errno = saved;
            return;
        }
        RemovePartialFiles();
        EndBySignal(signal);
    }
    int first = 0;
    if (g_firstSignal.compare_exchange_strong(first, signal)) {
        g_firstAtMs.store(now);
    } else if (SameRequest(signal, first, g_firstAtMs, now)) {
        errno = saved;
        return;
    } else {
        int forced = 0;
        if (!g_forcedSignal.compare_exchange_strong(forced, signal)) {
            // Another thread forced the end this moment.
            if (SameRequest(signal, forced, g_forcedAtMs, now)) {
                errno = saved;
                return;
            }
            RemovePartialFiles();
            EndBySignal(signal);
        }
        g_forcedAtMs.store(now);
        byte |= kForcedBit;
    }
    // The pipe is non-blocking and holds far more than the two bytes a run
    // ever needs, so this never waits.
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);
    errno = saved;
}

// Ends the process by `signal` now, without the application: the routines
// added for it first (the desktop's modes), then the partial files.  On the
// console's thread.
[[noreturn]] void ForceEnd(int signal) {
    int none = 0;
    if (g_forcedSignal.compare_exchange_strong(none, signal)) g_forcedAtMs.store(MonotonicMs());
    const int count = g_forcedEndRoutineCount.load();
    for (int i = 0; i < count && i < kMaxForcedEndRoutines; ++i)
        if (void (*routine)() = g_forcedEndRoutines[i].load()) routine();
    // A creation under way is waited for, briefly: a stuck one must not
    // keep the forced end from coming.
    const bool held = g_creating.try_lock_for(std::chrono::seconds(1));
    (void)held;  // held until the process ends
    RemovePartialFiles();
    EndBySignal(signal);
}

void EndAtExit() {
    const int signal = g_exitSignal;
    if (!signal) return;
    std::fflush(nullptr);
    EndBySignal(signal);
}

void Dispatch() {
    // Named so that a process watching the saver sees the routines are in place.
    pthread_setname_np(pthread_self(), "tl-console");
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = read(g_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        const int signal = byte & ~kForcedBit;
        if (byte & kForcedBit) ForceEnd(signal);
        std::vector<PHANDLER_ROUTINE> routines;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            routines = g_routines;
        }
        // Before the routines run: the application may reach its exit
        // before this thread is scheduled again.
        g_exitSignal = signal;
        bool taken = false;
        for (auto it = routines.rbegin(); it != routines.rend() && !taken; ++it) taken = (*it)(EventOf(signal)) != FALSE;
        if (!taken) ForceEnd(signal);
    }
}

bool Install() {
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("tessaloom: SetConsoleCtrlHandler: pipe");
        return false;
    }
    // The reading end blocks: the thread waits in read.
    fcntl(g_pipe[0], F_SETFL, fcntl(g_pipe[0], F_GETFL) & ~O_NONBLOCK);
    // The thread never runs the handler itself, so that a signal never
    // interrupts the read it waits in.
    sigset_t blocked, old;
    sigemptyset(&blocked);
    for (int s : kSignals) sigaddset(&blocked, s);
    pthread_sigmask(SIG_BLOCK, &blocked, &old);
    std::thread(Dispatch).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // Registered before anything that sets state up for the exit handlers
    // to undo (a device's full-screen mode), so it runs after them.
    std::atexit(EndAtExit);
    for (int s : kSignals) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (int other : kSignals) sigaddset(&action.sa_mask, other);
        sigaction(s, &action, nullptr);
    }
    return true;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add) {
    if (!routine) {
        std::fprintf(stderr, "SetConsoleCtrlHandler: a null routine (ignoring CTRL+C) is not implemented\n");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!add) {
        for (auto it = g_routines.begin(); it != g_routines.end(); ++it)
            if (*it == routine) {
                g_routines.erase(it);
                return TRUE;
            }
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!g_installed) {
        if (!Install()) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        g_installed = true;
    }
    g_routines.push_back(routine);
    return TRUE;
}

namespace tessaloom {

int TrackPartialFile(const std::string& path) {
    g_creating.lock();
    if (path.empty() || path.size() >= kMaxPartialPath) return -1;
    for (int i = 0; i < kPartialPlaces; ++i) {
        PartialPlace& place = g_partial[i];
        int expected = kFree;
        if (!place.state.compare_exchange_strong(expected, kWriting)) continue;
        std::memcpy(place.path, path.c_str(), path.size() + 1);
        place.state.store(kRegistered, std::memory_order_release);
        return i;
    }
    return -1;
}

void PartialFileCreated() { g_creating.unlock(); }

void UntrackPartialFile(int registration) {
    if (registration >= 0 && registration < kPartialPlaces)
        g_partial[registration].state.store(kFree, std::memory_order_release);
}

void AddForcedEndRoutine(void (*routine)()) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const int count = g_forcedEndRoutineCount.load();
    for (int i = 0; i < count; ++i)
        if (g_forcedEndRoutines[i].load() == routine) return;
    if (count >= kMaxForcedEndRoutines) {
        std::fprintf(stderr, "tessaloom: AddForcedEndRoutine: no room for another routine\n");
        return;
    }
    g_forcedEndRoutines[count].store(routine);
    g_forcedEndRoutineCount.store(count + 1);
}

}  // namespace tessaloom

namespace tessaloom::test {

void ForgetConsoleEvent() {
    g_exitSignal = 0;
    g_forcedSignal.store(0);
    g_firstSignal.store(0);
}

}  // namespace tessaloom::test
