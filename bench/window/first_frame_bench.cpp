// The client's start-up up to its first presented frame, then exit; timed
// from outside by bench/window_bench.sh against a bare toolkit window.

#include "app/shell/shell.h"

int main() { return vantorel::app::shell::run_shell(1); }
