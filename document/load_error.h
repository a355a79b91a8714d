// The failure of a scene document load.
//
// Every fault found while reading a document (bytes missing, a length that
// cannot fit, a class name no registry knows) is raised as DS_LoadError, its
// text saying what was wrong and where.  The host writes that text to stderr
// and reports the failure exactly like a missing document, with the same
// result code.
#pragma once

#include <stdexcept>
#include <string>

#include "document/result_codes.h"
#include "platform/win32/types.h"
#include "platform/win32/work_check.h"

class DS_LoadError : public std::runtime_error {
public:
    explicit DS_LoadError(const std::string& what) : std::runtime_error(what) {}
    DWORD Code() const { return static_cast<DWORD>(kMediaLoadFailed); }
};

// A load given up because the application no longer wants it (the saver is
// ending: a key, a click, a signal).  Not a fault of the document: whatever
// the load had built is let go as the exception passes, and the host ends
// the saver the usual way instead of reporting a failure.
class DS_LoadEnded : public std::exception {
public:
    const char* what() const noexcept override { return "the load was ended before it finished"; }
};

// Called between the steps of a load (a picture, a record of a long list, a
// slide, a sound copy): throws DS_LoadEnded when the application asked for
// the end.  Cheap: the application's question is asked every few
// milliseconds at most.
//
// While a DS_LoadCheckpointsHeld lives on the thread, it throws nothing: for
// a read that must finish once begun (a slide read again from its record to
// be written out).
class DS_LoadCheckpointsHeld {
public:
    DS_LoadCheckpointsHeld() { ++Depth(); }
    ~DS_LoadCheckpointsHeld() { --Depth(); }
    DS_LoadCheckpointsHeld(const DS_LoadCheckpointsHeld&) = delete;
    DS_LoadCheckpointsHeld& operator=(const DS_LoadCheckpointsHeld&) = delete;
    static int& Depth() {
        static thread_local int depth = 0;
        return depth;
    }
};

inline void DS_LoadCheckpoint() {
    if (DS_LoadCheckpointsHeld::Depth() == 0 && tessaloom::WorkAbandoned()) throw DS_LoadEnded();
}
