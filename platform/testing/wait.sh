# Waits for the tests' shell scripts: a line in a file another process writes, seen as it comes
# (tail follows the file through inotify), never by looking again after a pause.
#   source "$ROOT/platform/testing/wait.sh"

# wait_line [--from N] [--while PID] [--for SECONDS] FILE REGEX
# True once a line of FILE (from its line N on, default 1) matches the extended regular
# expression; false when SECONDS (default 30) pass first, or when process PID has ended and
# no such line came. The line is in $WAITED.
wait_line() {
    local from=1 pid= seconds=30
    while [[ $# -gt 2 ]]; do
        case $1 in
        --from) from=$2 ;;
        --while) pid=$2 ;;
        --for) seconds=$2 ;;
        *) break ;;
        esac
        shift 2
    done
    local file=$1 re=$2 fd tailer line found=1 end=$((SECONDS + seconds))
    WAITED=
    if [[ -n $pid ]]; then
        exec {fd}< <(exec tail -n "+$from" -F --pid="$pid" "$file" 2>/dev/null)
    else
        exec {fd}< <(exec tail -n "+$from" -F "$file" 2>/dev/null)
    fi
    tailer=$!
    while ((SECONDS < end)) && IFS= read -r -t $((end - SECONDS)) -u "$fd" line; do
        if [[ $line =~ $re ]]; then
            WAITED=$line
            found=0
            break
        fi
    done
    kill "$tailer" 2>/dev/null || true
    exec {fd}<&-
    return $found
}
