// The automate tool (--automate DIR, --automate-min N): the body of a TP2
// file for a folder of finished ARE, CRE, ITM and SPL files. Each file gets
// a COPY into override/ and a SAY patch for every string number in it above
// the minimum, with the string's current text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>

#include "resources/load.h"

namespace tavik::automate {

// Every directory in list order; a regular file in the list is skipped. A
// directory that cannot be examined or opened throws Sys_error; a failure
// for one file is reported ("Error automating [P] : F") and the walk goes on.
void automate(const load::game& g, const std::deque<std::string>& directories, std::int64_t minimum,
              std::FILE* channel);

// The SAY lines of one resource with extension `ext` (upper case), appended
// to `out` as they are found, so that a failure (a field outside the file,
// a damaged area header) leaves the lines before it in `out`. Reads only
// inside `bytes`.
//
// Fields read (offsets from the start, string numbers signed 32-bit):
//   ITM, SPL, CRE  8 NAME1 | 12 NAME2
//   ITM, SPL       80 UNIDENTIFIED_DESC | parameter 1 of each effect 139
//   ITM            84 DESC
//   ARE            the info text at 100 of each 196-byte region; "AREAV1.0"
//                  has the region count (16-bit) at 0x5A and the table at
//                  0x5C, "AREAV9.1" at 0x6A and 0x6C
void file_strings(const load::game& g, std::string_view ext, std::string_view bytes,
                  std::int64_t minimum, std::string& out);

}  // namespace tavik::automate
