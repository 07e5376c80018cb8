#include "platform/powershell_task.h"

namespace vantorel::platform {

// No system copy exists here: the name, for a stand-in on PATH.
Result<std::string> system_powershell_program() { return std::string("powershell.exe"); }

}  // namespace vantorel::platform
