// What an end forced by a console control event still puts right.
//
// A signal that comes while the application is already ending on an earlier
// one (another signal, or the same one again long after), or one that no
// handler routine takes, ends the process without waiting for the
// application.  Before it ends, the console's thread runs the routines added
// here (the Direct3D stand-in gives the desktop its video modes back) and
// removes the partial files still registered.  Should that itself hang,
// one more signal ends the process from the signal handler, after removing
// the partial files (which is safe there).
#pragma once

#include <string>

namespace tessaloom {

// A file written under a temporary name and then renamed into place (or
// removed): registered from before it is created until it is gone, so that
// a forced end removes it.  Returns the registration, or -1 when every
// place is taken (the file is then not removed by a forced end).  Every
// call is followed by PartialFileCreated once the file's creation was tried
// (on the same thread): until then a forced end waits, so that a file
// created in that moment is not left behind.
int TrackPartialFile(const std::string& path);
void PartialFileCreated();
void UntrackPartialFile(int registration);

// A routine run on the console's thread when the end is forced, before the
// partial files are removed and the process ends.  It runs while the saver
// thread may be anywhere: it must not wait for that thread nor use what the
// saver thread is using.  Up to eight routines; each is added once.
void AddForcedEndRoutine(void (*routine)());

// Asks every modal dialog of the process to close as its close box does
// (WM_CLOSE, so IDCANCEL), the innermost first, and every dialog opened
// later to close at once.  Safe from any thread (a console control routine
// calls it); the saver thread's dialog loop carries it out.
void RequestDialogsClose();

}  // namespace tessaloom
