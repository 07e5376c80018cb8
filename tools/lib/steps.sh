# Sourced by the bash scripts in tools/: every step that fails says which step,
# why, and what to do, on stderr, and the script exits non-zero.
#
#   step WHAT ADVICE COMMAND...        runs COMMAND, its output shown as it runs
#   quiet_step WHAT ADVICE COMMAND...  runs COMMAND quietly; its output is quoted
#                                      in the message if it fails
#   fail WHAT REASON ADVICE            reports a failure the script found itself
#   run_tool tools/NAME ARGS...        runs another of these scripts, which
#                                      reports its own failures
#
# WHAT names the step ("fetching the font from the npm registry"), ADVICE says
# what to do about it ("Check the network"); the message ends by naming the
# script the user started, to run again:
#
#   setup: fetching the font from the npm registry failed (npm pack exited 1:
#   <its output>). Check the network, then run tools/setup again.
#
# COMMAND may be a shell function; it runs in a subshell with `set -e`, so its
# first failing command ends it. Any other command that fails under `set -e`
# is reported with its line.

set -Eeuo pipefail

# The script the user started; the scripts it runs inherit the name.
if [ -z "${VANTOREL_TOOL:-}" ]; then
    VANTOREL_TOOL="${0##*/}"
    export VANTOREL_TOOL
fi

# The command's name as a person would say it: "npm pack", "apt-get install".
steps_command_name() {
    while [ $# -gt 1 ] && { [[ "$1" =~ ^(sudo|sudo_if_needed|env)$ ]] || [[ "$1" == *=* ]]; }; do shift; done
    local name="${1##*/}"
    if [ $# -gt 1 ] && [[ "$2" =~ ^[a-z][a-z-]*$ ]]; then name+=" $2"; fi
    printf '%s' "$name"
}

# report WHAT REASON ADVICE
steps_report() {
    printf '%s: %s failed (%s). %s, then run tools/%s again.\n' "$VANTOREL_TOOL" "$1" "$2" "$3" "$VANTOREL_TOOL" >&2
}

fail() {
    steps_report "$1" "$2" "$3"
    exit 1
}

# How a command ended, from its status: "exited 1", "was killed by signal 9".
steps_ending() {
    if [ "$1" -gt 128 ] && [ "$1" -lt 160 ]; then
        printf 'was killed by signal %d' "$(($1 - 128))"
    else
        printf 'exited %d' "$1"
    fi
}

step() {
    local what="$1" advice="$2" status=0
    shift 2
    steps_unguarded
    (
        set -e
        "$@"
    )
    status=$?
    steps_guarded
    if [ "$status" -ne 0 ]; then
        steps_report "$what" "$(steps_command_name "$@") $(steps_ending "$status"); its output is above" "$advice"
        exit "$status"
    fi
}

quiet_step() {
    local what="$1" advice="$2" status=0 log output
    shift 2
    log="$(mktemp)"
    steps_unguarded
    (
        set -e
        "$@"
    ) >"$log" 2>&1 </dev/null
    status=$?
    steps_guarded
    if [ "$status" -ne 0 ]; then
        # Blank lines and stack frames say nothing; of a long output the first
        # and the last lines usually say why.
        output="$(sed -E -e 's/[[:space:]]+$//' -e '/^$/d' -e '/^[^[:space:]]*( error)?[[:space:]]+at /d' "$log" |
            awk '{ line[NR] = $0 } END { for (i = 1; i <= NR; i++)
                if (NR <= 15 || i <= 5 || i > NR - 10) print line[i]; else if (i == 6) print "…" }')"
        rm -f "$log"
        local reason
        reason="$(steps_command_name "$@") $(steps_ending "$status")"
        [ -n "$output" ] && reason+=": $output" || reason+=" without a word"
        steps_report "$what" "$reason" "$advice"
        exit "$status"
    fi
    rm -f "$log"
}

run_tool() {
    local status=0
    steps_unguarded
    "$@"
    status=$?
    steps_guarded
    if [ "$status" -ne 0 ]; then
        # The tool has said why; only a killed one could not.
        if [ "$status" -gt 128 ]; then
            steps_report "$1" "it $(steps_ending "$status")" "See the messages above"
        fi
        exit "$status"
    fi
}

steps_unexpected() {
    local status="$1" command="$2" line="$3" file="$4"
    # Reported once, by the script's own shell rather than by a subshell.
    [ "$BASH_SUBSHELL" -eq 0 ] || exit "$status"
    steps_report "the command on line $line of $file ($command)" "it $(steps_ending "$status")" \
        "See the messages above"
    exit "$status"
}

# Around a step's command: neither `set -e` nor the ERR trap may act on its
# failure, which the step reports itself. (Testing it with `if` or `||` instead
# would switch `set -e` off inside the command, even for a function.)
steps_unguarded() {
    set +e
    trap - ERR
}
steps_guarded() {
    set -e
    trap 'steps_unexpected $? "$BASH_COMMAND" "$LINENO" "${BASH_SOURCE[0]:-$0}"' ERR
}
steps_guarded
