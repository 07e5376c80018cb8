#include "platform/console_text.h"

#include "common/text.h"

namespace vantorel::platform {

std::string decode_console_output(std::string_view bytes) { return replace_invalid_utf8(bytes); }

}  // namespace vantorel::platform
