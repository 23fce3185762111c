#!/usr/bin/env bash
# Kills installs and uninstalls of a generated mod at random moments, many
# times, and checks after each recovery run that the game folder agrees with
# the install log. Usage: scripts/kill_recovery.sh [ROUNDS] [BUILD_DIR]
set -euo pipefail
rounds=${1:-300}
build=${2:-build}
export ASAN_OPTIONS=detect_leaks=0
TAVIK_KILL_ROUNDS=$rounds "$build/tavik_tests" --gtest_filter='InstallKill*.*'
