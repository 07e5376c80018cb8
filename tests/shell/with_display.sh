#!/bin/bash
# Runs a command with an X display of its own (Xvfb), for programs that open
# windows: the Windows ones under Wine need one.
set -u
. "$(dirname "$0")/xvfb.sh"
start_xvfb
trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
"$@"
