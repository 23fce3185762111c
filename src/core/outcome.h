// Whether a run did everything its command line asked for. Any step that
// fails to produce something asked for (a file argument that did not
// compile, a resource --biff-get could not extract, a component that did
// not install) notes it here and goes on as before; the driver turns the
// record into the exit status. One per process, like the exit status itself.
#pragma once

namespace tavik::outcome {

// The exit status of a run that did everything it was asked for, and of one
// that did not.
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;

// Records that something asked for was not done: the run exits with kFailed.
void note_failure();
// kFailed once note_failure was called, else kDone.
int exit_status();
// Forgets every failure (for tests that run several steps in one process).
void reset();

}  // namespace tavik::outcome
