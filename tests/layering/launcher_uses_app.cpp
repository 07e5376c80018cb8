// Must not build: the app layer is above the launcher layer.
#include "app/lobby_app.h"
#include "launcher/game_folder.h"
