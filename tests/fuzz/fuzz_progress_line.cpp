// Any line a download script prints: a progress line gives a percentage the
// bar can show, a message the window can draw, and the byte count by which
// a stalled download is told from a slow one.

#include "fuzz_check.h"
#include "launcher/installer_download.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    using namespace vantorel;
    const std::string_view line = fuzz::as_text(data, size);
    const auto update = launcher::parse_progress_line(line);
    const auto received = launcher::progress_line_received(line);
    fuzz::check(!received || line.starts_with("PROGRESS "), "only progress lines give a byte count");
    if (!update) return 0;
    fuzz::check(received.has_value(), "a line with progress has a byte count");
    fuzz::check(line.starts_with("PROGRESS "), "only progress lines give progress");
    fuzz::check(update->percent <= 100, "the percentage is at most 100");
    fuzz::check(update->message.starts_with("下载中 ") && update->message.ends_with("%"),
                "the message is the download text");
    fuzz::check_shown_text(update->message, "the message is UTF-8");
    return 0;
}
