#!/bin/bash
# CPU time of the live Mail window over 10 seconds of idleness after its
# start-up refresh: a throwaway Dovecot on 127.0.0.1 with 200 messages, one
# password account in a private configuration folder, the window on a private
# X server (Xvfb), its mail store in a private data folder (so the Inbox watch
# runs, waiting in IDLE). Prints the sync status the window reported and the time.
# usage: bench/app/live_idle_cpu.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
coproc DOVECOT { /usr/bin/python3 "$here/tests/servers/dovecot.py"; }
read -r info <&"${DOVECOT[0]}"
field() { /usr/bin/python3 -c "import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])" "$info" "$1"; }
port=$(field port); ca=$(field ca_file); dir=$(field dir); user=$(field user); password=$(field password)
cleanup() {
  kill "${app:-}" "${xvfb:-}" 2>/dev/null || true
  exec {DOVECOT[1]}>&- || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

inbox="$dir/mail/$user"
owner=$(stat -c %u:%g "$dir/mail")
mkdir -p "$inbox/cur" "$inbox/new" "$inbox/tmp"
for n in $(seq 1 200); do
  printf 'From: Alice <alice@example.com>\r\nTo: bench@example.com\r\nSubject: Message %s\r\nMessage-ID: <%s@bench.example>\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\n\r\nHello %s\r\n' \
    "$n" "$n" "$n" > "$inbox/new/$n.bench"
done
chown -R "$owner" "$inbox"

mkdir -p "$work/config/zarn"
"$build/bench/seed_account" "$work/config/zarn" bench@example.com 127.0.0.1 "$port" "$user" "$password"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
env -u QT_QPA_PLATFORM DISPLAY=$display XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  ZARN_MAIL_EXTRA_CA_FILE="$ca" "$build/apps/mail/zarn-mail" >"$work/app.log" 2>&1 &
app=$!
sleep 8  # start-up connect and refresh, then the status line's 3.5 seconds
status=$(/usr/bin/python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['accounts']['bench@example.com']['status'])" \
  "$work/config/zarn/account-sync.json" 2>/dev/null || echo none)
ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep 10
after=$(ticks)
echo "sync status: $status"
echo "idle CPU over 10 s after the refresh: $(( (after - before) * 1000 / hz )) ms"
echo "threads named mail-watch (the Inbox watch, its resolver): $(grep -c '^mail-watch' /proc/$app/task/*/comm | awk -F: '{n += $2} END {print n + 0}')"
