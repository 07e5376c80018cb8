// Must not build: the server stands beside the client and uses only its
// lower layers.
#include "protocol/wire_records.h"
#include "launcher/game_folder.h"
