// Builds: the launcher layer sees the layers below it.
#include "protocol/wire_records.h"
#include "common/result.h"
#include "launcher/game_folder.h"
#include "platform/files.h"
#include "settings/settings_store.h"
