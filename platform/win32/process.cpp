#include "platform/win32/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/kernel.h"
#include "platform/win32/strings.h"

extern char** environ;

namespace {

// Process and thread handles: numbers of their own range, never reused, so a
// closed handle is not mistaken for a later one (file handles count from
// 0x1000).  Both handles of a process share its record.
struct Child {
    pid_t pid = 0;
    bool ended = false;  // reaped; exitCode holds its status
    bool statusLost = false;  // reaped by another (SIGCHLD ignored, a waitpid(-1)): no exit code
    DWORD exitCode = STILL_ACTIVE;
};
std::mutex g_mutex;
std::map<uintptr_t, std::shared_ptr<Child>> g_handles;
uintptr_t g_nextHandle = 0x40000000u;

DWORD ExitCodeOf(int status) {
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<DWORD>(WTERMSIG(status));
    return 1;
}

// Looks whether the child has ended, without waiting; reaps it when it has.
// Called with g_mutex held.
bool PollEnded(Child& child) {
    if (child.ended) return true;
    int status = 0;
    const pid_t r = waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid) {
        child.ended = true;
        child.exitCode = ExitCodeOf(status);
    } else if (r < 0 && errno == ECHILD) {
        // Reaped by someone else (the kernel, when SIGCHLD is ignored, or a
        // waitpid(-1) of the caller's): it has ended, but its status is gone;
        // GetExitCodeProcess says it does not know rather than make one up.
        std::fprintf(stderr, "tessaloom: process %d was reaped outside CreateProcessW's handles; its exit code is "
                             "unknown\n", static_cast<int>(child.pid));
        child.ended = true;
        child.statusLost = true;
    }
    return child.ended;
}

std::shared_ptr<Child> FindChild(HANDLE handle) {
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
    return it == g_handles.end() ? nullptr : it->second;
}

bool ChildHasHandle(const Child* child) {
    for (const auto& [handle, c] : g_handles)
        if (c.get() == child) return true;
    return false;
}

// A child nobody holds a handle to any more, still running: a thread of its
// own waits for it, so it is reaped as soon as it ends.
void ReapWhenEnded(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                    LPSTARTUPINFOW, LPPROCESS_INFORMATION processInformation) {
    if (applicationName || inheritHandles || creationFlags || environment || currentDirectory || !commandLine ||
        !processInformation) {
        std::fprintf(stderr, "CreateProcessW: only a command line with no application name, no inherited handles, "
                             "no flags, environment or folder is implemented\n");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<std::u16string> args = tessaloom::SplitCommandLine(commandLine);
    if (args.empty() || args[0].empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::string> utf8;
    utf8.reserve(args.size());
    for (const auto& a : args) utf8.push_back(tessaloom::Utf16ToUtf8(a));
    std::vector<char*> argv;
    for (auto& a : utf8) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        SetLastError(error == ENOENT ? ERROR_FILE_NOT_FOUND
                     : error == EACCES ? ERROR_ACCESS_DENIED
                     : error == ENOEXEC ? ERROR_BAD_EXE_FORMAT
                     : error == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY
                                       : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    const uintptr_t process = g_nextHandle++;
    const uintptr_t thread = g_nextHandle++;
    auto child = std::make_shared<Child>();
    child->pid = pid;
    g_handles[process] = child;
    g_handles[thread] = child;
    processInformation->hProcess = reinterpret_cast<HANDLE>(process);
    processInformation->hThread = reinterpret_cast<HANDLE>(thread);
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    processInformation->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            const std::shared_ptr<Child> child = FindChild(handle);
            if (!child) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            if (PollEnded(*child)) return WAIT_OBJECT_0;
        }
        const auto now = std::chrono::steady_clock::now();
        if (milliseconds != INFINITE && now >= deadline) return WAIT_TIMEOUT;
        auto step = std::chrono::steady_clock::duration(std::chrono::milliseconds(2));
        if (milliseconds != INFINITE) step = std::min(step, deadline - now);
        std::this_thread::sleep_for(step);
    }
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const std::shared_ptr<Child> child = FindChild(process);
    if (!child || !exitCode) {
        SetLastError(child ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    PollEnded(*child);
    if (child->statusLost) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    *exitCode = child->exitCode;
    return TRUE;
}

namespace tessaloom::win32 {

bool CloseProcessHandle(HANDLE handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == g_handles.end()) return false;
    const std::shared_ptr<Child> child = it->second;
    g_handles.erase(it);
    if (!ChildHasHandle(child.get()) && !PollEnded(*child)) ReapWhenEnded(child->pid);
    return true;
}

}  // namespace tessaloom::win32
