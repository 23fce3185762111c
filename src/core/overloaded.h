// A visitor made of lambdas, one per alternative of a variant, for
// std::visit over the syntax trees and the installer's actions.
#pragma once

namespace tavik {

template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang 14).
template <class... F>
overloaded(F...) -> overloaded<F...>;

}  // namespace tavik
