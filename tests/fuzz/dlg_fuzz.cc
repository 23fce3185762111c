// Fuzz target: the DLG reader on any bytes. It must never read outside the
// image or fail; whatever it loads must save, and saving is idempotent (the
// image of a reloaded saved dialogue is the same image); and it prints as D.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dialogue/d_emitter.h"
#include "dialogue/dlg.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The loader's warnings go to standard output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr)
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavik;
  const std::string input(reinterpret_cast<const char*>(data), size);
  dlg::from_table().clear();
  dlg::dlg d = dlg::load_dlg("fuzz", input);
  const std::string image = dlg::marshal_dlg(d);
  dlg::dlg again = dlg::reload_dlg("fuzz", image);
  if (again.states.size() != d.states.size() || dlg::marshal_dlg(again) != image)
    std::abort();
  // Whatever loaded prints as D text, weights and origins included.
  const auto strings = [](std::int32_t n, std::string& display, std::string& female) {
    display = "~" + std::to_string(n % 7) + "~";
    female = n % 3 == 0 ? "" : display;
  };
  std::string text, tra;
  d_emitter::emit_d_text(d, strings, text, size % 2 == 0 ? &tra : nullptr);
  return 0;
}
