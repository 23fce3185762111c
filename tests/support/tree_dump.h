// Compact one-line dumps of parse results, so that parser tests can state
// the whole expected tree in a string: "plus(1,gt(2,3))".
#pragma once

#include <string>
#include <vector>

#include "lang/d_tree.h"
#include "lang/tp_log.h"
#include "lang/tp_tree.h"

namespace tavik::testing {

std::string dump(const lang::tlk_string& s);
std::string dump(const lang::transition_target& t);
std::string dump(const lang::dlg_transition& t);
std::string dump(const lang::dlg_state& s);
std::string dump(const dparser::d_action& a);
std::string dump(const std::vector<dparser::d_action>& actions);  // joined by " "
std::string dump(const std::vector<dparser::tra_entry>& entries);

std::string dump(const tp::TpExpr& e);
std::string dump(const tp::TpPredicate& p);
std::string dump(const tp::TpWhen& w);
std::string dump(const tp::TpPatch& p);
std::string dump(const tp::TpAction& a);
std::string dump(const tp::TpFile& f);
std::string dump(const std::vector<tp::LogEntryText>& log);

// The first parse-error report in `printed` as "error:<message> [<near text>]".
std::string first_report(const std::string& printed);

}  // namespace tavik::testing
