// The comparison tools: two versions of a file in, the text that turns the
// first into the second out, in languages the rest of the program reads:
// WRITE_BYTE patches (--cmp-from/--cmp-to), a D REPLACE action
// (--dcmp-from/--dcmp-to), STRING_SET lines with their TRA entries
// (--tlkcmp-from/--tlkcmp-to), and the translation numbers a second TRA
// file lacks (--tcmp-from/--tcmp-to). They change no file; the results go to
// the text output channel.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "resources/load.h"
#include "resources/tlk.h"

namespace tavik::compare {

// WRITE_BYTE lines for every byte that differs. Files of different lengths
// only get "[A] is N bytes while [B] is M bytes" on the screen and the log.
// Throws when a file cannot be loaded.
void compare_bytes(const std::string& from_path, const std::string& to_path, std::FILE* channel);

// The patch text compare_bytes writes for two images of equal length.
std::string byte_patches(const std::string& from_path, const std::string& to_path,
                         std::string_view from, std::string_view to);

// The comment form of a byte in a WRITE_BYTE line: printable bytes (and the
// bytes of the upper half, letters of the code pages) as they are, control
// bytes as an escape ('\n', '\r', '\t', '\x00'...), so a line never breaks.
std::string byte_comment(unsigned char byte);

// A D REPLACE action over the states of `to_name` that differ from those of
// `from_name` (DLG files or resources, loose files searched). Throws
// "different number of states", or when a dialogue cannot be found.
void compare_dialogues(load::game& g, const std::string& from_name, const std::string& to_name,
                       std::FILE* channel);

// "// TP2 File" with a STRING_SET line for every entry whose text differs,
// then "// TRA File" with the new texts as @(1000000 + i). Tables of
// different sizes get a warning on standard output, and only the entries
// both have are compared. Throws when a table cannot be loaded.
void compare_string_tables(const std::string& from_path, const std::string& to_path,
                           std::FILE* channel);

// The text compare_string_tables writes to the channel.
std::string string_table_patches(const tlk::tlk_table& from, const tlk::tlk_table& to);

// A text between the first delimiter it does not contain, "~" then '"',
// the two the lexer reads. A text holding both cannot be quoted; it is
// written between tildes after a warning.
std::string quoted_text(std::string_view text);

// For a file: the numbers the first TRA file defines and the second does
// not. For a directory: the same for every regular file of the first with
// the file of the same name in the second. A pair that fails (a missing
// file, a syntax error) is reported with "Skipping [A] and [B] : F" and the
// next pair is compared. Throws when `from_path` cannot be examined.
void compare_translations(const std::string& from_path, const std::string& to_path,
                          std::FILE* channel);
void compare_translation_files(const std::string& from_file, const std::string& to_file,
                               std::FILE* channel);

}  // namespace tavik::compare
