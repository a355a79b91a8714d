// Long work on the application's thread (reading a document's pictures one
// by one, decoding and filtering one large picture) asks now and then
// whether the application still wants it, so that the user's input or an
// end request does not wait for the whole of it.
//
// The application installs the question.  WorkAbandoned asks it at most
// once every few milliseconds (the question may pump the window messages)
// and answers false in between; once the question has said yes, the answer
// stays yes until a question is installed again.
#pragma once

namespace tessaloom {

// True when the work in progress should be given up.
using WorkCheck = bool (*)();

// Installs `check` (null: none; the work is then never given up) and
// forgets an earlier yes.  Returns the check installed before.
WorkCheck SetWorkCheck(WorkCheck check);

// Whether the work in progress should be given up.  Saver thread only.
bool WorkAbandoned();

}  // namespace tessaloom
