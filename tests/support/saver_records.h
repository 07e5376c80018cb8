#pragma once

// The two settings records the interrupted-save test and its saver program
// share. They are large, so that a save takes long enough to be caught
// half-way.

#include <string>

#include "settings/settings_store.h"

namespace vantorel::test {

inline settings::ClientSettings old_record() { return {"C:\\旧的目录\\" + std::string(256 * 1024, 'o'), "旧昵称"}; }

inline settings::ClientSettings new_record() { return {"D:\\新的目录\\" + std::string(300 * 1024, 'n'), "新昵称"}; }

}  // namespace vantorel::test
