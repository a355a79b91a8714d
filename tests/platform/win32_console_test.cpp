// The console's control events: SIGINT, SIGHUP and SIGTERM reach the handler
// routines on a thread of their own, and the process ends by the signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>

#include <filesystem>
#include <string>

#include "platform/win32/forced_end.h"
#include "platform/win32/kernel.h"
#include "platform/win32/test_hooks.h"

namespace {

std::atomic<int> g_calls{0};
std::atomic<DWORD> g_event{0xFFFFFFFFu};
std::atomic<bool> g_onOtherThread{false};
std::thread::id g_testThread;
std::atomic<int> g_order{0};
std::atomic<int> g_takingSeen{0}, g_decliningSeen{0};

BOOL Taking(DWORD event) {
    g_event = event;
    g_onOtherThread = std::this_thread::get_id() != g_testThread;
    g_takingSeen = ++g_order;
    ++g_calls;
    return TRUE;
}

BOOL Declining(DWORD) {
    g_decliningSeen = ++g_order;
    return FALSE;
}

bool WaitForCalls(int n) {
    for (int i = 0; i < 500 && g_calls < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return g_calls >= n;
}

void ExitHandlerSays() { std::fprintf(stderr, "the exit handlers ran\n"); }

}  // namespace

TEST(ConsoleControl, EachSignalReachesTheRoutinesAsItsEventOnAnotherThread) {
    struct Case {
        int signal;
        DWORD event;
    };
    const Case cases[] = {{SIGINT, CTRL_C_EVENT}, {SIGHUP, CTRL_CLOSE_EVENT}, {SIGTERM, CTRL_SHUTDOWN_EVENT}};
    g_testThread = std::this_thread::get_id();
    ASSERT_TRUE(SetConsoleCtrlHandler(Taking, TRUE));
    ASSERT_TRUE(SetConsoleCtrlHandler(Declining, TRUE));
    for (const Case& c : cases) {
        g_calls = 0;
        g_order = 0;
        g_takingSeen = g_decliningSeen = 0;
        g_event = 0xFFFFFFFFu;
        ASSERT_EQ(kill(getpid(), c.signal), 0);
        ASSERT_TRUE(WaitForCalls(1)) << "signal " << c.signal;
        EXPECT_EQ(g_event.load(), c.event) << "signal " << c.signal;
        EXPECT_TRUE(g_onOtherThread) << "signal " << c.signal;
        // The last added first; it declined, so the next one was asked.
        EXPECT_EQ(g_decliningSeen.load(), 1) << "signal " << c.signal;
        EXPECT_EQ(g_takingSeen.load(), 2) << "signal " << c.signal;
        tessaloom::test::ForgetConsoleEvent();
    }
    EXPECT_TRUE(SetConsoleCtrlHandler(Declining, FALSE));
    EXPECT_TRUE(SetConsoleCtrlHandler(Taking, FALSE));
    EXPECT_FALSE(SetConsoleCtrlHandler(Taking, FALSE));  // no longer there
    EXPECT_FALSE(SetConsoleCtrlHandler(nullptr, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Each of these runs in a child process of its own.
class ConsoleControlEnd : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ConsoleControlEnd, ATakenSignalEndsTheProcessAfterItsExitHandlers) {
    for (int signal : {SIGINT, SIGHUP, SIGTERM}) {
        EXPECT_EXIT(
            {
                g_testThread = std::this_thread::get_id();
                SetConsoleCtrlHandler(Taking, TRUE);
                // Registered after the routine, as the devices' own are.
                std::atexit(ExitHandlerSays);
                kill(getpid(), signal);
                if (!WaitForCalls(1)) std::_Exit(3);
                std::exit(0);  // the application's own end
            },
            ::testing::KilledBySignal(signal), "the exit handlers ran")
            << "signal " << signal;
    }
}

TEST_F(ConsoleControlEnd, ASignalNoRoutineTakesEndsTheProcessAtOnce) {
    EXPECT_EXIT(
        {
            SetConsoleCtrlHandler(Declining, TRUE);
            std::atexit(ExitHandlerSays);
            kill(getpid(), SIGTERM);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(3);
        },
        ::testing::KilledBySignal(SIGTERM), "^$");
}

TEST_F(ConsoleControlEnd, ASecondSignalWhileTheFirstIsTakenEndsTheProcessAtOnce) {
    EXPECT_EXIT(
        {
            SetConsoleCtrlHandler(Taking, TRUE);
            kill(getpid(), SIGTERM);
            if (!WaitForCalls(1)) std::_Exit(3);
            // The application is slow to end; the sender insists.
            kill(getpid(), SIGINT);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(3);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

// The same signal again while the first is taken (a sender that signals the
// process and then its process group) is the same request: the application
// still ends itself, its exit handlers run, and the process ends by it.
TEST_F(ConsoleControlEnd, TheSameSignalAgainAtOnceIsTheSameRequest) {
    for (int signal : {SIGINT, SIGHUP, SIGTERM}) {
        EXPECT_EXIT(
            {
                SetConsoleCtrlHandler(Taking, TRUE);
                std::atexit(ExitHandlerSays);
                kill(getpid(), signal);
                if (!WaitForCalls(1)) std::_Exit(3);
                kill(getpid(), signal);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (g_calls != 1) std::_Exit(4);  // the routines were not asked again
                std::exit(0);
            },
            ::testing::KilledBySignal(signal), "the exit handlers ran")
            << "signal " << signal;
    }
}

namespace {

// Where the death tests' partial file lies: named after the test process
// (the child is started by it, so it finds its parent's id).
std::string PartialPath(pid_t testProcess) {
    return "/tmp/tessaloom-console-test-" + std::to_string(testProcess) + ".part";
}

void SayForcedEnd() {
    const char text[] = "the forced-end routine ran\n";
    [[maybe_unused]] ssize_t n = write(2, text, sizeof text - 1);
}

void HangForever() {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

// A different signal while the first is taken forces the end: the process
// ends by it at once, without the application, but after the forced-end
// routines ran and with the partial files removed.  When that end itself
// hangs, one more signal ends the process from the handler, the partial
// files removed all the same.  A file whose creation is under way when the
// end is forced is waited for and removed too.
TEST_F(ConsoleControlEnd, AForcedEndRunsItsRoutinesAndRemovesThePartialFiles) {
    struct Case {
        std::vector<int> signals;
        bool routineHangs;
        bool createdAfterTheSignals;
        const char* says;
    };
    const Case cases[] = {
        {{SIGTERM, SIGINT}, false, false, "the forced-end routine ran"},
        {{SIGHUP, SIGTERM}, false, false, "the forced-end routine ran"},
        {{SIGTERM, SIGINT, SIGHUP}, true, false, ""},
        // The file comes once the end waits for it, and is removed all the same.
        {{SIGTERM, SIGINT}, false, true, "a partial file created"},
    };
    for (const Case& c : cases) {
        const std::string path = PartialPath(getpid());
        EXPECT_EXIT(
            {
                const std::string mine = PartialPath(getppid());
                // Said while the creation still holds the forced end back:
                // once it is over the process may end at any moment.
                const auto create = [&mine](const char* says) {
                    const int fd = open(mine.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                    if (says) std::fprintf(stderr, "%s\n", says);
                    tessaloom::PartialFileCreated();
                    if (fd < 0) std::_Exit(6);
                    close(fd);
                };
                if (tessaloom::TrackPartialFile(mine) < 0) std::_Exit(5);
                if (!c.createdAfterTheSignals) create(nullptr);
                tessaloom::AddForcedEndRoutine(c.routineHangs ? HangForever : SayForcedEnd);
                SetConsoleCtrlHandler(Taking, TRUE);
                kill(getpid(), c.signals[0]);
                if (!WaitForCalls(1)) std::_Exit(3);
                for (size_t i = 1; i < c.signals.size(); ++i) {
                    // The forced end is under way before the last one comes.
                    if (i > 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    kill(getpid(), c.signals[i]);
                }
                if (c.createdAfterTheSignals) {
                    // The forced end has run its routine and come to the
                    // files while this one is still being created.
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    create("a partial file created");
                }
                std::this_thread::sleep_for(std::chrono::seconds(5));
                std::_Exit(3);
            },
            ::testing::KilledBySignal(c.signals.back()), c.says)
            << "signals " << c.signals.front() << " ... " << c.signals.back();
        EXPECT_FALSE(std::filesystem::exists(path)) << "left " << path;
        std::filesystem::remove(path);
    }
}

// A file that was renamed into place or removed is no longer the forced
// end's to remove.
TEST_F(ConsoleControlEnd, AFileNoLongerTrackedIsLeftAlone) {
    const std::string path = PartialPath(getpid()) + ".kept";
    EXPECT_EXIT(
        {
            const std::string mine = PartialPath(getppid()) + ".kept";
            const int registration = tessaloom::TrackPartialFile(mine);
            const int fd = open(mine.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            tessaloom::PartialFileCreated();
            if (registration < 0 || fd < 0) std::_Exit(5);
            close(fd);
            tessaloom::UntrackPartialFile(registration);
            SetConsoleCtrlHandler(Declining, TRUE);
            kill(getpid(), SIGTERM);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(3);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
}
