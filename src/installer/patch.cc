/*
 * Applies single patches to a file's bytes held in a std::string: it evaluates offsets and value
 * expressions, checks them against the buffer and returns the changed bytes. The buffer moves by
 * value from apply_patch through a helper and back, so a Failure thrown midway hands the caller no
 * half-patched result. Reads take another path: read_prepass stores numbers in the variable table,
 * and expressions evaluated later pick them up when %NAME% is substituted. Sums, differences and
 * products are computed in unsigned 32-bit arithmetic and turned back to signed, so overflow
 * wraps.
 */
#include "installer/patch.h"

#include <cstring>
#include <limits>
#include <type_traits>

#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/overloaded.h"
#include "core/parsing.h"
#include "core/var.h"
#include "installer/tptable.h"

namespace tavik::tp {
namespace {

// Arithmetic goes through unsigned because signed overflow is undefined behaviour, while unsigned
// overflow wraps modulo 2^32. With this pair, 2147483647 + 1 gives -2147483648.
std::int32_t wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
std::uint32_t bits(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// ---- Expressions ------------------------------------------------------------------

std::int32_t value_of_text(const std::string& text) {
  // Substitution comes before parsing, so a variable's value must itself read as a number. The
  // error shows the substituted text, not the one in the script.
  const std::string value = var::substitute_variables(text);
  const auto n = number_of_text(value);
  if (!n)
    throw Failure("[" + value + "] is not a number");
  return *n;
}

std::int32_t divide(std::int32_t l, std::int32_t r) {
  // A zero divisor yields 0 instead of a failure; the C++ division would be undefined.
  if (r == 0)
    return 0;
  // The one quotient that does not fit wraps around to itself.
  if (l == std::numeric_limits<std::int32_t>::min() && r == -1)
    return l;
  return l / r;  // truncates toward zero
}

// Operands are evaluated left before right; AND and OR skip the right one
// when the left one decides.
std::int32_t eval_node(const TpExpr& e) {
  // The operands are evaluated in two statements because the order of arguments inside one call
  // op(eval, eval) is unspecified in C++.
  const auto both = [](const auto& n, auto op) {
    const std::int32_t l = eval_expr(*n.left);
    const std::int32_t r = eval_expr(*n.right);
    // The cast turns the bool of a comparison into 1 or 0, which also gives the handlers the
    // single return type std::visit demands.
    return static_cast<std::int32_t>(op(l, r));
  };
  return std::visit(
      overloaded{
          [](const expr::Value& n) { return value_of_text(n.text); },
          [](const expr::Not& n) { return eval_expr(*n.operand) == 0 ? 1 : 0; },
          [&](const expr::Plus& n) {
            return both(n, [](auto l, auto r) { return wrap(bits(l) + bits(r)); });
          },
          [&](const expr::Minus& n) {
            return both(n, [](auto l, auto r) { return wrap(bits(l) - bits(r)); });
          },
          [&](const expr::Times& n) {
            return both(n, [](auto l, auto r) { return wrap(bits(l) * bits(r)); });
          },
          [&](const expr::Divide& n) { return both(n, divide); },
          [&](const expr::Equals& n) { return both(n, [](auto l, auto r) { return l == r; }); },
          [&](const expr::Gt& n) { return both(n, [](auto l, auto r) { return l > r; }); },
          [&](const expr::Gte& n) { return both(n, [](auto l, auto r) { return l >= r; }); },
          [&](const expr::Lt& n) { return both(n, [](auto l, auto r) { return l < r; }); },
          [&](const expr::Lte& n) { return both(n, [](auto l, auto r) { return l <= r; }); },
          [](const expr::And& n) {
            // A skipped right operand is not even parsed, so text there that is not a number
            // raises no Failure. The result is normalized: 5 AND 3 gives 1, not 3.
            if (eval_expr(*n.left) == 0)
              return 0;
            return eval_expr(*n.right) != 0 ? 1 : 0;
          },
          [](const expr::Or& n) {
            if (eval_expr(*n.left) != 0)
              return 1;
            return eval_expr(*n.right) != 0 ? 1 : 0;
          },
      },
      e.node);
}

// ---- Ranges -------------------------------------------------------------------------

// Throws unless `count` bytes from `offset` lie within a buffer of `size` bytes.
void require_within(const char* what, std::int64_t offset, std::int64_t count, std::size_t size) {
  // The sum is taken in 64 bits, so an offset near 2^31 cannot overflow. A range may end exactly
  // at the end of the buffer: in 10 bytes, 4 bytes at offset 6 pass and 4 at offset 7 throw.
  if (offset < 0 || count < 0 || offset + count > static_cast<std::int64_t>(size))
    throw Failure(util::format("%s of %lld bytes at offset %lld is outside the file of %zu bytes",
                               what, static_cast<long long>(count), static_cast<long long>(offset),
                               size));
}

// A result of exactly kMaxPatchedSize is still allowed.
void require_patched_size(std::int64_t size) {
  if (size > kMaxPatchedSize)
    throw Failure(
        util::format("the patched file would be %lld bytes, more than the limit of %lld bytes",
                     static_cast<long long>(size), static_cast<long long>(kMaxPatchedSize)));
}

// Assembles a little-endian number, lowest byte first: the bytes 34 12 (hex) at width 2 give
// 0x1234. The width must not exceed 4, or the shift would reach the size of the type. The cast to
// unsigned char matters where char is signed: 0xFF would otherwise extend its sign into the upper
// bits.
std::uint32_t read_unsigned(std::string_view buffer, std::int32_t offset, int width) {
  require_within("read", offset, width, buffer.size());
  std::uint32_t v = 0;
  for (int i = 0; i < width; ++i)
    v |= std::uint32_t{static_cast<unsigned char>(buffer[static_cast<std::size_t>(offset + i)])}
         << (8 * i);
  return v;
}

// Stores the low `width` bytes in little-endian order and drops higher bits silently, so a caller
// that cares about the range must check v first. The bounds check precedes the loop, so a failing
// write changes no byte.
void write_unsigned(std::string& buffer, std::int32_t offset, int width, std::uint32_t v) {
  require_within("write", offset, width, buffer.size());
  for (int i = 0; i < width; ++i)
    buffer[static_cast<std::size_t>(offset + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// ---- Text replacement -------------------------------------------------------------

// The replacement text of a literal match: \0 is the matched text (which is
// always `text` itself), \\ one backslash, \ before another digit an error
// (a literal has no groups), \ before anything else kept with it.
std::string expand_literal_template(std::string_view templ, std::string_view text) {
  std::string out;
  out.reserve(templ.size());
  for (std::size_t i = 0; i < templ.size(); ++i) {
    const char c = templ[i];
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 == templ.size()) {
      out += c;
      continue;
    }
    // Consumes the escaped character together with its backslash. Two backslashes followed by 0
    // therefore give one backslash and a plain 0, not the matched text.
    const char n = templ[++i];
    if (n == '0')
      out.append(text);
    else if (n == '\\')
      out += '\\';
    else if (n >= '1' && n <= '9')
      throw Failure(util::format("replacement [%s] uses \\%c, but a literal text has no groups",
                                 std::string(templ), n));
    else {
      out += c;
      out += n;
    }
  }
  return out;
}

// The next occurrence of `text` at `from` or later, or npos. glibc's memmem
// is linear in the buffer whatever the text.
std::size_t find_literal(std::string_view buffer, std::string_view text, std::size_t from) {
  // Keeps the subtraction below from wrapping around. A start equal to the size is fine: memmem
  // then searches zero bytes.
  if (from > buffer.size())
    return std::string_view::npos;
  // Lengths are passed explicitly, so zero bytes in binary data are ordinary content for both
  // buffer and text.
  const void* hit = ::memmem(buffer.data() + from, buffer.size() - from, text.data(), text.size());
  if (hit == nullptr)
    return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - buffer.data());
}

// Every non-overlapping occurrence of `text`, left to right, replaced by
// `replacement`; the buffer itself when there is none.
std::string replace_literal(std::string buffer, std::string_view text,
                            std::string_view replacement) {
  // With an empty text each hit would lie at the start position, and the loop below would never
  // move forward.
  if (text.empty())
    throw Failure("cannot replace an empty text: it would match everywhere");
  std::size_t hit = find_literal(buffer, text, 0);
  if (hit == std::string_view::npos)
    return buffer;
  std::string out;
  out.reserve(buffer.size());
  std::size_t copied = 0;
  // The search goes on in the source buffer behind the match, so inserted text is never searched
  // again. Replacing "aa" by "b" in "aaa" matches at 0, continues at 2, finds nothing more and
  // gives "ba".
  while (hit != std::string_view::npos) {
    out.append(buffer, copied, hit - copied);
    out.append(replacement);
    copied = hit + text.size();
    // The sum is the size the result would have without a further match: what is written plus the
    // tail not yet copied. Checking at each match stops a growing result early.
    require_patched_size(static_cast<std::int64_t>(out.size() + (buffer.size() - copied)));
    hit = find_literal(buffer, text, copied);
  }
  out.append(buffer, copied, std::string::npos);
  return out;
}

// ---- REPLACE_BCS_BLOCK ----------------------------------------------------------

// A compiled script without its first line and without the line end and
// "SC" line that close it: the sequence of its condition-response blocks.
std::string block_text(const std::string& file) {
  const std::string bytes = util::load_file(file);
  // An empty file counts as an empty block. As the new block this deletes the old one; as the old
  // block replace_bcs_block refuses it.
  if (bytes.empty())
    return {};
  const std::size_t i = bytes.find('\n');
  // The last capital S in the file is taken as the start of the closing line, so nothing behind
  // that line may contain one.
  const std::size_t j = bytes.rfind('S');
  if (i == std::string::npos || j == std::string::npos || j <= i) {
    util::log_and_print("ERROR: not a BCS script\n");
    throw Failure("not a BCS script");
  }
  // With the S directly after the first line end, the length below would be 1 - 2, which wraps to
  // a huge size_t and would return the closing line as a block.
  if (i + 1 == j)
    return {};
  // Leaves out the single byte before the S as the line end. For "SC\nCR\nSC\n", i is 2 and j is
  // 6, so two bytes from offset 3 are taken: "CR".
  return bytes.substr(i + 1, j - i - 2);
}

std::string replace_bcs_block(std::string buffer, const patch::ReplaceBcsBlock& p) {
  // Both files are read before the buffer is searched, so a malformed new file fails the patch
  // even where the old block does not occur.
  const std::string old_block = block_text(p.old_file);
  const std::string new_block = block_text(p.new_file);
  if (old_block.empty())
    throw Failure("the old block of [" + p.old_file +
                  "] is empty: REPLACE_BCS_BLOCK would match everywhere");
  // A block that is not found is only a warning, and the patch succeeds with unchanged bytes.
  // replace_literal alone would return them without a message.
  if (find_literal(buffer, old_block, 0) == std::string_view::npos) {
    util::log_and_print("WARNING: cannot find block matching [%s]\n", p.old_file);
    return buffer;
  }
  return replace_literal(std::move(buffer), old_block, new_block);
}

// ---- Inserts and deletes ----------------------------------------------------------

std::string insert_bytes(std::string buffer, const patch::InsertBytes& p) {
  if (p.count < 0)
    throw Failure(util::format("insert of %d bytes: the count is negative", p.count));
  // A position equal to the size is valid and appends. Negative values are refused before the
  // casts to size_t, which would turn them into huge numbers.
  if (p.position < 0 || static_cast<std::size_t>(p.position) > buffer.size())
    throw Failure(util::format("insert at offset %d is outside the file of %zu bytes", p.position,
                               buffer.size()));
  require_patched_size(static_cast<std::int64_t>(buffer.size()) + p.count);
  buffer.insert(static_cast<std::size_t>(p.position), static_cast<std::size_t>(p.count), '\0');
  return buffer;
}

std::string delete_bytes(std::string buffer, const patch::DeleteBytes& p) {
  // erase by itself would quietly shorten a count that runs past the end; this check makes it a
  // failure and also rules out negative values before the casts.
  require_within("delete", p.position, p.count, buffer.size());
  buffer.erase(static_cast<std::size_t>(p.position), static_cast<std::size_t>(p.count));
  return buffer;
}

std::int32_t string_number(const tp_services& services, const tlk_string& s) {
  return services.resolve_string(s);
}

}  // namespace

// ---- Interfaces ---------------------------------------------------------------------

std::optional<std::int32_t> number_of_text(std::string_view whole) {
  const auto [negative, base, digits] = parsing::split_number_text(whole);
  // The first character must be a digit of the base, so a text with nothing after its sign or
  // prefix is no number. Later underscores are skipped: 1_000 reads as 1000.
  if (digits.empty() || parsing::digit_value(digits[0]) >= base)
    return std::nullopt;
  // Arithmetic modulo 2^32 from the first digit on: any length wraps.
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c == '_')
      continue;
    const int d = parsing::digit_value(c);
    if (d >= base)
      return std::nullopt;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
  }
  // The negation is done in unsigned too, so -2147483648 is read without overflow. 4294967295
  // wraps to -1, and 4294967296 to 0.
  return wrap(negative ? 0u - value : value);
}

std::int32_t eval_offset(std::string_view text) {
  // Names are looked up first, so a symbolic location wins over any reading of the same text as a
  // number.
  if (const auto o = tptable::find_location(text))
    return *o;
  if (const auto n = number_of_text(text))
    return *n;
  util::log_and_print("ERROR: unknown symbolic patch location [%s]\n", std::string(text));
  for (const tptable::location& l : tptable::locations())
    util::log_and_print("\tKnown symbolic location [%s] means 0x%x\n", std::string(l.name),
                        static_cast<unsigned>(l.offset));
  throw Failure("[" + std::string(text) + "] is not a number");
}

std::int32_t eval_expr(const TpExpr& e) { return eval_node(e); }

void read_prepass(const tp_services&, std::string_view buffer, const TpPatch& p) {
  const auto read = [&](const std::string& offset, const std::string& variable, int width) {
    const std::uint32_t v = read_unsigned(buffer, eval_offset(offset), width);
    // Bytes and shorts are unsigned; a long is signed.
    const std::int64_t value = width == 4 ? std::int64_t{wrap(v)} : std::int64_t{v};
    // Variables hold text, so the number is stored in decimal and parsed again when an expression
    // uses it. The byte 0xFF is stored as "255", the long 0xFFFFFFFF as "-1".
    var::set_variable(variable, std::to_string(value));
  };
  std::visit(overloaded{
                 [&](const patch::ReadByte& r) { read(r.offset, r.variable, 1); },
                 [&](const patch::ReadShort& r) { read(r.offset, r.variable, 2); },
                 [&](const patch::ReadLong& r) { read(r.offset, r.variable, 4); },
                 [](const auto&) {},
             },
             p);
}

void read_prepass(tp_context& ctx, std::string_view buffer, const TpPatch& p) {
  read_prepass(ctx.services, buffer, p);
}

std::string apply_patch(const tp_services& services, std::string buffer, const TpPatch& p) {
  // The handlers capture the buffer by reference, so a plain return of it would copy the whole
  // file; std::move hands it on instead.
  return std::visit(
      overloaded{
          [&](const patch::Say& s) {
            const std::int32_t o = eval_offset(s.offset);
            // Checked before the string is resolved, so a SAY with a bad offset fails without
            // calling resolve_string.
            require_within("write", o, 4, buffer.size());
            write_unsigned(buffer, o, 4, bits(string_number(services, s.value)));
            return std::move(buffer);
          },
          [&](const patch::Replace& r) {
            // Resolved before the search, so resolve_string is called even when the text does not
            // occur in the file.
            const std::int32_t n = string_number(services, r.value);
            return replace_literal(std::move(buffer), r.text, std::to_string(n));
          },
          [&](const patch::ReplaceTextually& r) {
            // Variables are expanded before the backslash template, so a backslash that comes from
            // a variable's value acts as an escape too. The searched text is used without
            // substitution.
            const std::string templ = var::substitute_variables(r.replacement);
            return replace_literal(std::move(buffer), r.text,
                                   expand_literal_template(templ, r.text));
          },
          [&](const patch::ReplaceBcsBlock& r) { return replace_bcs_block(std::move(buffer), r); },
          [&](const patch::WriteByte& w) {
            const std::int32_t o = eval_offset(w.offset);
            const std::int32_t v = eval_expr(*w.value);
            // Unlike WRITE_SHORT, which cuts its value down, a byte out of range is an error.
            if (v < 0 || v > 255)
              throw Failure(util::format("WRITE_BYTE value %d is not within 0 to 255", v));
            write_unsigned(buffer, o, 1, bits(v));
            return std::move(buffer);
          },
          [&](const patch::WriteShort& w) {
            const std::int32_t o = eval_offset(w.offset);
            // Keeps the low 16 bits: -1 is written as 0xFFFF and 70000 as 4464.
            write_unsigned(buffer, o, 2, bits(eval_expr(*w.value)) & 0xFFFF);
            return std::move(buffer);
          },
          [&](const patch::WriteLong& w) {
            const std::int32_t o = eval_offset(w.offset);
            write_unsigned(buffer, o, 4, bits(eval_expr(*w.value)));
            return std::move(buffer);
          },
          [&](const patch::WriteAscii& w) {
            const std::int32_t o = eval_offset(w.offset);
            // Needed because std::string::replace would accept a text that runs past the end and
            // lengthen the buffer. Source and target lengths are equal, so the size stays the
            // same, and no terminator is added.
            require_within("write", o, static_cast<std::int64_t>(w.text.size()), buffer.size());
            buffer.replace(static_cast<std::size_t>(o), w.text.size(), w.text);
            return std::move(buffer);
          },
          [&](const patch::InsertBytes& i) { return insert_bytes(std::move(buffer), i); },
          [&](const patch::DeleteBytes& d) { return delete_bytes(std::move(buffer), d); },
          [&](const patch::ReadByte&) { return std::move(buffer); },
          [&](const patch::ReadShort&) { return std::move(buffer); },
          [&](const patch::ReadLong&) { return std::move(buffer); },
      },
      p);
}

std::string apply_patch(tp_context& ctx, std::string buffer, const TpPatch& p) {
  return apply_patch(ctx.services, std::move(buffer), p);
}

}  // namespace tavik::tp
