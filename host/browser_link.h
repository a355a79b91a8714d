// The web link of the settings dialog: the default browser's command line,
// from HKEY_CLASSES_ROOT, with the link put in, started as a process.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/types.h"

namespace tessaloom::host {

// Room for the browser's command line, with the link put in: 260 wide
// characters with the terminator, so at most 259.
constexpr size_t kBrowserCommandCapacity = 260;

enum class BrowserCommand {
    Built,
    // The link holds a blank, a double quote or a control character: it
    // would not reach the browser as one argument (a URL has them
    // percent-encoded).
    LinkNotOneArgument,
    // The command with the link would not fit kBrowserCommandCapacity: it is
    // refused, never cut, since a cut link opens another page.
    TooLong,
};

// The command line that opens `link` with the browser command `command`:
// a quoted "%1" is replaced by the link (which ends up in the quotes), else a
// bare %1, else a blank and the link are appended.  Only the first %1 is
// replaced.  `out` is set only when the answer is Built.
BrowserCommand BuildBrowserCommand(std::u16string_view command, std::u16string_view link, std::u16string* out);

// How long OpenLinkInBrowser waits for the browser command's verdict: a link
// opener with no browser to hand the link to (xdg-open on a bare desktop)
// fails within it.  An opener that still runs then has started a browser,
// or is one.
constexpr DWORD kBrowserVerdictWait = 2000;
// Tests replace the wait (a failing opener on a loaded machine may need
// longer; the wait ends as soon as the opener does).  Returns the one it replaces.
DWORD SetBrowserVerdictWait(DWORD milliseconds);

}  // namespace tessaloom::host

// Starts the default web browser with `link`: the command of
// "http\shell\open\command" under HKEY_CLASSES_ROOT with the link put in
// (BuildBrowserCommand), started with CreateProcessW.  The command is given
// kBrowserVerdictWait to fail: one that ends with a failure status in it opens
// nothing, one that ends well or still runs then has opened the link.  Both
// process handles are closed (an opener that ends later is reaped then).
// Returns whether the link was handed to a browser.  A command that cannot be
// read opens nothing; a link that cannot be put in, a command that cannot be
// started or that fails opens nothing and says why on stderr.
bool OpenLinkInBrowser(const WCHAR* link);
