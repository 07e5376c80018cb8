// The client from its start until the common Chinese set's atlas, baked on
// a thread of its own after the first frame, is in use; then exit. Prints,
// on one line: when that was (ms), whether it came from the cache file, the
// longest swap of an atlas on the interface thread (its upload, ms: the one
// pause the window now has for new characters), and, for comparison, what
// one new character cost the interface thread before, when it rebuilt the
// whole atlas there: with the start-up characters, and with the common set
// (ms, at 100 %). Run by bench/window_bench.sh.

#include <chrono>
#include <cstdio>

#include "app/shell/shell.h"
#include "app/ui/fonts.h"

namespace {

double rebuild_ms(vantorel::app::ui::GlyphSet characters) {
    characters.add(U'鑫');
    const auto start = std::chrono::steady_clock::now();
    const vantorel::app::ui::BakedAtlas baked = vantorel::app::ui::bake_atlas({characters, 1.0f, {}});
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    vantorel::app::shell::ShellFigures figures;
    figures.until_common_set = true;
    const int status = vantorel::app::shell::run_shell(0, &figures);
    std::printf("%.0f %s %.1f %.0f %.0f\n", figures.common_set_ms, figures.common_set_from_cache ? "cache" : "baked",
                figures.longest_swap_ms, rebuild_ms(vantorel::app::ui::startup_characters()),
                rebuild_ms(vantorel::app::ui::common_characters()));
    return status;
}
