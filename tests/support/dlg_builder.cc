/*
 * Writes a DLG image field by field from plain structs, and builds dialogue records for the
 * program's own writer. For an image, layout_of first works out where each part starts from the
 * record counts alone, and dlg_image then writes the parts in that same order, so the offsets in
 * the header hold only while the two functions agree on sizes and order. The record path runs from
 * transition through dialogue to dlg_bytes and shares nothing with the image path.
 */
#include "support/dlg_builder.h"

namespace tavik::testing {
namespace {

// Least significant byte first. The 64-bit parameter takes offsets and sizes without a cast at
// each call; only the low 32 bits are written, so -1 becomes four 0xff bytes.
void put32(std::string& out, std::int64_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::int64_t total_size(const std::vector<std::string>& texts) {
  std::int64_t n = 0;
  for (const auto& t : texts)
    n += static_cast<std::int64_t>(t.size());
  return n;
}

// The entries of one script table, whose texts start at `text_at`.
void put_script_table(std::string& out, const std::vector<std::string>& texts,
                      std::int64_t text_at) {
  // Each entry is an offset and a length. Texts "ab" and "cde" from 100 give (100, 2) and (102,
  // 3); an empty text gets length 0 and shares its offset with the next one.
  for (const auto& t : texts) {
    put32(out, text_at);
    put32(out, static_cast<std::int64_t>(t.size()));
    text_at += static_cast<std::int64_t>(t.size());
  }
}

}  // namespace

raw_layout layout_of(const raw_dlg& d) {
  raw_layout l{};
  // The header is the 8-byte signature and eleven 32-bit fields: 8 + 44 = 52.
  l.states = 52;
  l.transitions = l.states + 16 * static_cast<std::int64_t>(d.states.size());
  // A transition takes 32 bytes: five 32-bit fields, the 8-byte name and the next state. With one
  // state and two transitions, transitions start at 68 and state triggers at 132.
  l.state_triggers = l.transitions + 32 * static_cast<std::int64_t>(d.transitions.size());
  l.transition_triggers = l.state_triggers + 8 * static_cast<std::int64_t>(d.state_triggers.size());
  l.actions = l.transition_triggers + 8 * static_cast<std::int64_t>(d.transition_triggers.size());
  l.strings = l.actions + 8 * static_cast<std::int64_t>(d.actions.size());
  return l;
}

std::string dlg_image(const raw_dlg& d) {
  const raw_layout l = layout_of(d);
  std::string out = "DLG V1.0";
  put32(out, static_cast<std::int64_t>(d.states.size()));
  put32(out, l.states);
  put32(out, static_cast<std::int64_t>(d.transitions.size()));
  put32(out, l.transitions);
  put32(out, l.state_triggers);
  put32(out, static_cast<std::int64_t>(d.state_triggers.size()));
  put32(out, l.transition_triggers);
  put32(out, static_cast<std::int64_t>(d.transition_triggers.size()));
  put32(out, l.actions);
  put32(out, static_cast<std::int64_t>(d.actions.size()));
  put32(out, d.flags);
  for (const raw_state& s : d.states) {
    put32(out, s.say);
    put32(out, s.first);
    put32(out, s.count);
    put32(out, s.trigger);
  }
  for (const raw_transition& t : d.transitions) {
    put32(out, t.flags);
    put32(out, t.reply);
    put32(out, t.journal);
    put32(out, t.trigger);
    put32(out, t.action);
    // Names longer than 8 bytes are cut and shorter ones padded, because a record of another size
    // would shift everything after it.
    std::string name = t.next.substr(0, 8);
    name.resize(8, '\0');
    out += name;
    put32(out, t.next_state);
  }
  // The tables come before the texts, so the start of each group of texts is summed up in advance.
  // The loop at the end must append the groups in this same order.
  const std::int64_t strig_texts = l.strings;
  const std::int64_t ttrig_texts = strig_texts + total_size(d.state_triggers);
  const std::int64_t action_texts = ttrig_texts + total_size(d.transition_triggers);
  put_script_table(out, d.state_triggers, strig_texts);
  put_script_table(out, d.transition_triggers, ttrig_texts);
  put_script_table(out, d.actions, action_texts);
  for (const auto* texts : {&d.state_triggers, &d.transition_triggers, &d.actions})
    for (const auto& t : *texts)
      out += t;
  return out;
}

std::string with_le32(std::string bytes, std::size_t offset, std::int32_t value) {
  std::string v;
  put32(v, value);
  // Exactly four bytes are overwritten when `offset` leaves room for them, so the other offsets in
  // the image stay valid. An offset past the end throws std::out_of_range.
  bytes.replace(offset, 4, v);
  return bytes;
}

dlg::transition_ptr transition(const transition_spec& plan) {
  auto t = dlg::make_transition(plan.next);
  t->flags = plan.flags;
  if (plan.reply)
    t->reply_text = dlg::strref{*plan.reply};
  if (plan.journal)
    t->journal_text = dlg::strref{*plan.journal};
  t->trigger = plan.trigger;
  t->action = plan.action;
  return t;
}

dlg::dlg dialogue(const std::string& name, const std::vector<state_spec>& states,
                  std::int32_t flags) {
  dlg::dlg d{.name = name, .states = {}, .flags = flags};
  for (std::size_t i = 0; i < states.size(); ++i) {
    const state_spec& s = states[i];
    std::vector<dlg::transition_ptr> ts;
    for (const auto& t : s.transitions)
      ts.push_back(transition(t));
    // An unlabelled state is named after its position, so the third one is "2".
    auto state = dlg::make_state(dlg::strref{s.say}, s.label.empty() ? std::to_string(i) : s.label,
                                 std::move(ts));
    state->state_trigger = s.trigger;
    state->weight = s.weight;
    d.states.push_back(state);
  }
  return d;
}

std::string dlg_bytes(dlg::dlg d) { return dlg::marshal_dlg(d); }

}  // namespace tavik::testing
