// Platform services: installed games from the registry, the command lines
// handed to the system's command interpreter, the text viewer, and the
// memory allocator's settings. Each has
// the Windows behaviour on Windows and a working equivalent elsewhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavik::arch {

// The four game executables, in registry order.
inline constexpr const char* kGameExecutables[] = {"BG2Main.Exe", "BGMain.Exe", "IDMain.Exe",
                                                   "Torment.Exe"};
inline constexpr const char* kDefaultGamePath = "C:\\Program Files\\Black Isle\\BGII - SoA\\";

// The registry's install path of the executable; "." where there is none (and
// on every host without a registry).
std::string registry_game_path(std::string_view exe);
// The four registry paths followed by the default game path, read once.
const std::vector<std::string>& registry_game_paths();

std::string slash_to_backslash(std::string_view text);

// A command starting with VIEW (any case) gets the host's text viewer in
// place of those four letters: notepad on Windows; $PAGER, else less, elsewhere.
std::string view_command(std::string_view command);

// The command line as the host's command interpreter must receive it: every
// "/" becomes "\" on Windows; POSIX shells keep their "/".
std::string host_command(std::string_view command);

// Runs the command through the system's command interpreter and returns its
// exit status (-1 when it could not be run).
int run_command(const std::string& command);

// Commands to run when the run ends (registered by installed components),
// in the order of registration; the driver runs the newest first.
void register_exit_command(std::string command);
const std::vector<std::string>& exit_commands();

// Sets the C library's allocator up for a run that builds large trees of
// small nodes and frees them at once (a no-op where there is nothing to set).
// Called first thing in main.
void tune_allocator();

}  // namespace tavik::arch
