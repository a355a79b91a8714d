#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/strings.h"
#include "platform/win32/windows.h"
#include "tests/support/arg_record.h"

using tessaloom::test::ArmArgRecord;
using tessaloom::test::RecorderOnPath;
using tessaloom::test::WaitForArgRecord;

namespace {

BOOL Start(std::u16string line, PROCESS_INFORMATION* process, BOOL inherit = FALSE) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, 0, nullptr, nullptr, &startup, process);
}

std::u16string Recorder() { return tessaloom::Utf8ToUtf16(TESSALOOM_ARG_RECORDER); }

}  // namespace

// The line is split by the Windows rules and handed over as it is: no shell
// sees it, so quotes group, backslashes escape only before a quote, and
// shell syntax stays text.  No descriptor of the caller reaches the program.
TEST(CreateProcess, StartsTheProgramWithTheSplitArgumentVectorAndNoShell) {
    const std::string path = ArmArgRecord("split");
    const std::string marker = "/tmp/tessaloom-argrec-" + std::to_string(getpid()) + "-shell-ran";
    std::remove(marker.c_str());
    // A descriptor without close-on-exec, as a library might leave one.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    PROCESS_INFORMATION process{};
    const std::u16string line = u"\"" + Recorder() + u"\" plain \"two words\" quo\\\"te back\\slash "
                                u"$(touch " + tessaloom::Utf8ToUtf16(marker) + u") ;|* \"\" https://a.example/?x=1&y=2";
    ASSERT_TRUE(Start(line, &process)) << GetLastError();
    close(leaked);
    EXPECT_NE(process.hProcess, nullptr);
    EXPECT_NE(process.hThread, process.hProcess);
    EXPECT_GT(process.dwProcessId, 0u);
    const auto record = WaitForArgRecord(path);
    ASSERT_TRUE(record.found);
    const std::vector<std::string> expected = {TESSALOOM_ARG_RECORDER, "plain", "two words", "quo\"te", "back\\slash",
                                               "$(touch", marker + ")", ";|*", "", "https://a.example/?x=1&y=2"};
    EXPECT_EQ(record.args, expected);
    EXPECT_EQ(record.openDescriptors, 0);
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "a shell ran the line";
    // Both handles close once; a closed handle is no handle.
    EXPECT_TRUE(CloseHandle(process.hThread));
    EXPECT_TRUE(CloseHandle(process.hProcess));
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(process.hProcess));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(CreateProcess, APlainProgramNameIsLookedUpInPath) {
    RecorderOnPath onPath("tessaloom-fake-browser");
    const std::string path = ArmArgRecord("path");
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(Start(u"tessaloom-fake-browser \"https://b.example/\"", &process)) << GetLastError();
    const auto record = WaitForArgRecord(path);
    ASSERT_TRUE(record.found);
    EXPECT_EQ(record.args, (std::vector<std::string>{"tessaloom-fake-browser", "https://b.example/"}));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

TEST(CreateProcess, FailuresStartNothing) {
    PROCESS_INFORMATION process{};
    SetLastError(0);
    EXPECT_FALSE(Start(u"tessaloom-no-such-program-anywhere x", &process));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(Start(u"/nonexistent/folder/program", &process));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // What is not implemented is refused, never half done.
    const std::string path = ArmArgRecord("refused");
    EXPECT_FALSE(Start(Recorder(), &process, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(Start(u"", &process));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(process.hProcess, nullptr);
}

namespace {

// The process's state letter from /proc ('Z' for a zombie), or 0 when no
// such process exists any more (it was reaped).
char ProcessState(DWORD pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// Whether the process is gone (reaped) within a deadline.
bool ReapedWithin(DWORD pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (ProcessState(pid) != 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

// The wait ends when the program does, with its status, and leaves no zombie.
TEST(CreateProcess, WaitingGivesTheExitCodeOfAnEndedProgram) {
    for (const int status : {0, 3, 127}) {
        SCOPED_TRACE(status);
        const std::string path = ArmArgRecord("exit");
        tessaloom::test::ArgRecorderExit exits(status);
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(Start(u"\"" + Recorder() + u"\"", &process)) << GetLastError();
        // A deadline of its own: a program that exits at once is not waited
        // for that long.
        ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0) << "the program did not end";
        EXPECT_EQ(ProcessState(process.dwProcessId), 0) << "the ended program was not reaped";
        DWORD code = 12345;
        EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
        EXPECT_EQ(code, static_cast<DWORD>(status));
        // The thread handle names the same process.
        EXPECT_EQ(WaitForSingleObject(process.hThread, 0), WAIT_OBJECT_0);
        code = 12345;
        EXPECT_TRUE(GetExitCodeProcess(process.hThread, &code));
        EXPECT_EQ(code, static_cast<DWORD>(status));
        EXPECT_TRUE(CloseHandle(process.hThread));
        EXPECT_TRUE(CloseHandle(process.hProcess));
        EXPECT_TRUE(WaitForArgRecord(path).found);
    }
}

// A program that runs on: the wait times out with it still active; closing
// its handles then leaves it to end on its own, and it is reaped when it
// does, with no further process call.
TEST(CreateProcess, AProgramThatRunsOnIsStillActiveAndReapedWhenItEnds) {
    const std::string path = ArmArgRecord("running");
    PROCESS_INFORMATION process{};
    {
        const tessaloom::test::ArgRecorderHold hold;
        ASSERT_TRUE(Start(u"\"" + Recorder() + u"\"", &process)) << GetLastError();
        ASSERT_TRUE(WaitForArgRecord(path).found);
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 20), static_cast<DWORD>(WAIT_TIMEOUT));
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
        EXPECT_EQ(code, STILL_ACTIVE);
        EXPECT_TRUE(CloseHandle(process.hThread));
        EXPECT_TRUE(CloseHandle(process.hProcess));
        EXPECT_NE(ProcessState(process.dwProcessId), 0) << "the held program is not running";
    }
    // The hold is gone: the program ends within 10 ms and must not stay a zombie.
    EXPECT_TRUE(ReapedWithin(process.dwProcessId, std::chrono::seconds(30)))
        << "the program stayed a zombie (state " << ProcessState(process.dwProcessId) << ")";
}

// Started by a process that ignores SIGCHLD, a program is reaped by the
// kernel as it ends: the wait sees it has ended, and its exit code is not
// known, not made up (in a process of its own, whose SIGCHLD is changed).
TEST(CreateProcess, AProgramReapedByTheKernelHasEndedWithNoKnownCode) {
    const std::string path = ArmArgRecord("reaped");
    const tessaloom::test::ArgRecorderExit exits(3);
    EXPECT_EXIT(
        {
            signal(SIGCHLD, SIG_IGN);
            PROCESS_INFORMATION process{};
            if (!Start(u"\"" + Recorder() + u"\"", &process)) _exit(2);
            const DWORD waited = WaitForSingleObject(process.hProcess, 30000);
            DWORD code = 12345;
            SetLastError(0);
            const BOOL known = GetExitCodeProcess(process.hProcess, &code);
            std::fprintf(stderr, "waited %d, known %d, error %d, code %u\n", waited == WAIT_OBJECT_0, known,
                         static_cast<int>(GetLastError()), static_cast<unsigned>(code));
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "waited 1, known 0, error 13, code 12345");
    EXPECT_TRUE(WaitForArgRecord(path).found);
}

TEST(CreateProcess, WaitingOnWhatIsNoProcessFails) {
    PROCESS_INFORMATION process{};
    const std::string path = ArmArgRecord("closed");
    ASSERT_TRUE(Start(u"\"" + Recorder() + u"\"", &process));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (HANDLE h : {process.hProcess, static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(uintptr_t{0x1234})}) {
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        DWORD code = 7;
        EXPECT_FALSE(GetExitCodeProcess(h, &code));
        EXPECT_EQ(code, 7u);
    }
    WaitForArgRecord(path);
}
