// The dialogue compiler. For now it holds only the generator of fresh state
// labels, which the D parser and the compiler share so that every label
// generated during a run is distinct.
#pragma once

#include <string>

namespace tavik::dc {

// Increments the run's label counter and returns "!chain_N" with its new
// value. A written label is a bare word or a quoted text; a bare word cannot
// start with "!", so generated labels never clash with bare-word labels.
std::string fresh_chain_label();

// The label counter (0 at start); used by tests.
int chain_label_counter();
void reset_chain_label_counter();

}  // namespace tavik::dc
