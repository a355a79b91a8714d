/*
 * Builds and starts the default browser's command line for a web link. OpenLinkInBrowser reads the
 * http open command from HKEY_CLASSES_ROOT, has BuildBrowserCommand check the link and put it in,
 * then starts the result with CreateProcessW. It waits up to g_verdictWait for a failure status.
 * That wait is one file-wide value that SetBrowserVerdictWait swaps, so a test's setting holds for
 * every later call until it is set back.
 */
#include "host/browser_link.h"

#include <cstdio>

#include "platform/win32/strings.h"
#include "platform/win32/windows.h"

namespace tessaloom::host {

namespace {
// Read by every OpenLinkInBrowser call; it starts at kBrowserVerdictWait and changes only through
// SetBrowserVerdictWait.
DWORD g_verdictWait = kBrowserVerdictWait;
}  // namespace

DWORD SetBrowserVerdictWait(DWORD milliseconds) {
    const DWORD old = g_verdictWait;
    g_verdictWait = milliseconds;
    return old;
}

BrowserCommand BuildBrowserCommand(std::u16string_view command, std::u16string_view link, std::u16string* out) {
    // The link is checked before anything is built, so a refused link never reaches CreateProcessW
    // as several arguments.
    for (char16_t c : link)
        if (c <= u' ' || c == u'"' || c == 0x7f) return BrowserCommand::LinkNotOneArgument;
    std::u16string result;
    // For the command b "%1" the quoted form is found at 2; the step below moves to the % at 3,
    // and the result is b "L" for the link L.
    size_t at = command.find(u"\"%1\"");
    if (at != std::u16string_view::npos) {
        ++at;  // the %1 inside the quotes
    } else {
        at = command.find(u"%1");
    }
    if (at != std::u16string_view::npos) {
        // The two characters of %1 give way to the link; with no %1, a blank and the link are
        // added instead.
        result.reserve(command.size() - 2 + link.size());
        result.append(command.substr(0, at));
        result.append(link);
        result.append(command.substr(at + 2));
    } else {
        result.reserve(command.size() + 1 + link.size());
        result.append(command);
        result.push_back(u' ');
        result.append(link);
    }
    // Checked against the whole line, so the 259-character limit also leaves room for the
    // terminator in the registry buffer's size.
    if (result.size() >= kBrowserCommandCapacity) return BrowserCommand::TooLong;
    *out = std::move(result);
    return BrowserCommand::Built;
}

}  // namespace tessaloom::host

bool OpenLinkInBrowser(const WCHAR* link) {
    using tessaloom::host::BrowserCommand;
    if (!link) return false;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    WCHAR buffer[tessaloom::host::kBrowserCommandCapacity] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer;
    const LONG read = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    // The size is in bytes and includes the stored terminator, which the next line trims along
    // with any other trailing nulls.
    std::u16string_view command(buffer, size / sizeof(WCHAR));
    while (!command.empty() && command.back() == 0) command.remove_suffix(1);

    std::u16string line;
    switch (tessaloom::host::BuildBrowserCommand(command, link, &line)) {
        case BrowserCommand::Built: break;
        case BrowserCommand::LinkNotOneArgument:
            std::fprintf(stderr, "tessaloom: the web link is not opened: it holds a blank, a quote or a control "
                                 "character\n");
            return false;
        case BrowserCommand::TooLong:
            std::fprintf(stderr, "tessaloom: the web link is not opened: with it the browser command would be "
                                 "longer than %zu characters\n",
                         tessaloom::host::kBrowserCommandCapacity - 1);
            return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // With no application name, CreateProcessW takes the program from the command line, and it
    // needs the writable buffer that line.data() gives.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "tessaloom: the browser could not be started (%s): error %u\n",
                     tessaloom::Utf16ToUtf8(line).c_str(), static_cast<unsigned>(GetLastError()));
        return false;
    }
    CloseHandle(process.hThread);
    // An opener that cannot hand the link on (no browser installed) says so
    // by its status, at once; a browser, or an opener that waits for one,
    // runs on.  An opener whose status is lost (whatever started us ignores
    // SIGCHLD, so the kernel reaps it) has not been seen to fail.
    DWORD code = STILL_ACTIVE;
    // A timeout leaves code at STILL_ACTIVE, so an opener still running after the wait counts as
    // success.
    if (WaitForSingleObject(process.hProcess, tessaloom::host::g_verdictWait) == WAIT_OBJECT_0 &&
        !GetExitCodeProcess(process.hProcess, &code))
        code = STILL_ACTIVE;
    CloseHandle(process.hProcess);
    // Only a finished process with a nonzero status fails; status 0 or a running opener means the
    // link was handed on.
    if (code != 0 && code != STILL_ACTIVE) {
        std::fprintf(stderr, "tessaloom: the web link is not opened: the browser command (%s) failed with status %u\n",
                     tessaloom::Utf16ToUtf8(line).c_str(), static_cast<unsigned>(code));
        return false;
    }
    return true;
}
