// Must not build: the server stands beside the client and uses only its
// lower layers.
#include "api/wire_records.h"
#include "launcher/game_folder.h"
