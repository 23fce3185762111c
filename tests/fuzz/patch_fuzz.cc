// Fuzz target: a list of patches, parsed from TP2 patch text, run over a
// buffer the way a copy runs them (every read first, then the patches in
// order). The input is the patch text, a NUL byte, then the buffer. A parse
// error or a patch failure is a normal outcome; a crash, hang, sanitizer
// report or a buffer beyond the patch size limit is a bug.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/parsing.h"
#include "core/var.h"
#include "installer/patch.h"
#include "lang/dlexer.h"
#include "lang/dparser.h"

namespace {

// #N is N, a literal gets 5000, @N is missing.
const tavik::tp::tp_services& fuzz_services() {
  static const tavik::tp::tp_services services = [] {
    tavik::tp::tp_services made;
    made.resolve_string = [](const tavik::lang::tlk_string& s) -> std::int32_t {
      if (const auto* n = std::get_if<tavik::lang::strref>(&s))
        return n->number;
      if (std::holds_alternative<tavik::lang::local_string>(s))
        return 5000;
      throw tavik::Failure("No translation provided");
    };
    return made;
  }();
  return services;
}

std::vector<tavik::tp::TpPatch> parse_patches(std::string_view text) {
  const std::string whole = "BACKUP b AUTHOR a BEGIN ~c~ COPY a b " + std::string(text);
  tavik::dlexer::d_lexer lexer(whole);
  tavik::parsing::context_guard guard("fuzz", &lexer);
  tavik::tp::TpFile file = tavik::dparser::parse_tp2_file(lexer);
  if (file.components.size() != 1 || file.components[0].actions.size() != 1)
    return {};
  auto* copy = std::get_if<tavik::tp::action::Copy>(&file.components[0].actions[0].node);
  return copy == nullptr ? std::vector<tavik::tp::TpPatch>{} : std::move(copy->patches);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  if (split == std::string_view::npos)
    return 0;
  tavik::var::clear_variables();
  std::vector<tavik::tp::TpPatch> patches;
  try {
    patches = parse_patches(input.substr(0, split));
  } catch (const tavik::error&) {
    return 0;
  }
  // REPLACE_BCS_BLOCK reads the files it names; the fuzzer must not.
  std::erase_if(patches, [](const tavik::tp::TpPatch& p) {
    return std::holds_alternative<tavik::tp::patch::ReplaceBcsBlock>(p);
  });
  if (patches.size() > 64)
    patches.resize(64);
  std::string buffer(input.substr(split + 1));
  try {
    for (const auto& p : patches)
      tavik::tp::read_prepass(fuzz_services(), buffer, p);
    for (const auto& p : patches) {
      buffer = tavik::tp::apply_patch(fuzz_services(), std::move(buffer), p);
      if (static_cast<std::int64_t>(buffer.size()) > tavik::tp::kMaxPatchedSize)
        std::abort();
    }
  } catch (const tavik::error&) {
  }
  return 0;
}
