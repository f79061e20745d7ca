# Sourced by the shell tests and tools that wait on a window or a file.
# wait_for <seconds> <command...>: polls the command until it succeeds or the time is up.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
