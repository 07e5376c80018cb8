// Must not build: the app layer is above the launcher layer.
#include "launcher/game_folder.h"
#include "app/lobby_app.h"
