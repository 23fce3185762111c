// Transitional: every core service that this header used to declare, now in
// its own unit. New code includes the unit it uses; this header goes once
// the branches in flight have followed the split.
//   core/failure  failure types and their texts     core/log     screen and log output
//   core/bytes    byte coding, ASCII case helpers    core/paths   paths as text
//   core/files    case-tolerant names, file access   core/backup  backups, uninstall lists
//                 and the atomic writer
#pragma once

#include "core/backup.h"
#include "core/bytes.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
