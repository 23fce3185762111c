#include "dialogue/dc.h"

#include "core/util.h"

namespace tavik::dc {
namespace {
int counter = 0;
}  // namespace

std::string fresh_chain_label() {
  ++counter;
  return util::format("!chain_%d", counter);
}

int chain_label_counter() { return counter; }
void reset_chain_label_counter() { counter = 0; }

}  // namespace tavik::dc
