#pragma once

namespace vantorel::app::shell {

// What the window benchmark learns of a run.
struct ShellFigures {
    bool until_common_set = false;  // asked: stop once the common set's atlas is in use
    double common_set_ms = 0;       // from the start until then
    bool common_set_from_cache = false;
    double longest_swap_ms = 0;  // the longest atlas swap (upload) on the interface thread
};

// Opens the window and runs the lobby until the window is closed (or, when
// frame_limit is above 0, until that many frames were presented: the
// start-up benchmark). Gives the process exit status: 0 after a normal close,
// 1 after one "Error: " line on standard error when the window cannot open.
int run_shell(int frame_limit = 0, ShellFigures* figures = nullptr);

}  // namespace vantorel::app::shell
