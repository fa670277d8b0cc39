# Shared by the end-to-end tests: a work folder with the program's data folder, every started
# process tracked by PID and stopped at exit, polling, window queries and the tray host.
# Source it after setting tovik and tray_host (absolute paths).
work=$(mktemp -d)
mkdir -p "$work/data"
pids=()
cleanup() {
  local pid
  xdotool mouseup 1 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/data/logs/tovik.log" ] && tail -n 30 "$work/data/logs/tovik.log" >&2
  exit 1
}

# Polls `$@` until it succeeds, for at most $limit seconds (20 unless set).
until_true() {
  local deadline=$((SECONDS + ${limit:-20}))
  while ((SECONDS < deadline)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
hidden() { ! viewable "$1"; }
# The first viewable window of process $1 titled Tovik.
shown_window() {
  local id
  for id in $(xdotool search --all --pid "$1" --name '^Tovik$' 2>/dev/null); do
    viewable "$id" && { echo "$id"; return 0; }
  done
  return 1
}

# The tray of this desktop, up before Tovik looks for one.
start_host() {
  coproc host { exec "$tray_host" serve 2>"$work/host.err"; }
  pids+=("$host_PID")
  read -r -t 20 line <&"${host[0]}" && [ "$line" = ready ] || fail "no tray host: $(cat "$work/host.err")"
}
# Waits for the next icon to register and sets item_service and item_path. An icon that missed
# the tray registers once the tray comes anew.
await_item() {
  if ! read -r -t 10 line <&"${host[0]}"; then
    kill "$host_PID"
    wait "$host_PID" 2>/dev/null || true
    start_host
    read -r -t 30 line <&"${host[0]}" || fail "$1: $(cat "$work"/*.err)"
  fi
  read -r _ item_service item_path <<<"$line"
}
