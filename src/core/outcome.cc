/*
 * Holds one sticky flag that decides the exit status until reset clears it.
 */
#include "core/outcome.h"

namespace tavik::outcome {
namespace {
bool failed = false;
}  // namespace

void note_failure() { failed = true; }
int exit_status() { return failed ? kFailed : kDone; }
void reset() { failed = false; }

}  // namespace tavik::outcome
