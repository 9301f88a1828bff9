#!/usr/bin/env bash
# By-hand run of zarn-mail-cli against IMAP and SMTP servers the automated
# tests never use: Cyrus IMAP and Courier IMAP for IMAP, Postfix for
# submission. Not part of CI.
#
#   tests/manual/real_servers.sh [STEP...]   (as root, with the build's
#                                             zarn-mail-cli; default: all)
#   steps: fetch certificates start run stop (all = every one in order)
#

# The servers come from Debian's packages fetched with `apt-get download` and
# unpacked with `dpkg -x` into WORK_DIR ($ZARN_REAL_SERVERS_DIR, default
# /tmp/zarn-real-servers); no
# package is installed and nothing outside WORK_DIR is written. Each server
# listens on 127.0.0.1 only, with a test CA made for the run
# (ZARN_MAIL_EXTRA_CA_FILE) and one user "test" / "secret":
#   Cyrus IMAP 3.6   127.0.0.1:19931 (TLS), run as nobody by its own master,
#                    Debian's layout (every folder under "INBOX.", "." as
#                    separator), passwords in a private sasldb;
#   Courier IMAP 5   127.0.0.1:19932 (TLS), in a private mount namespace in
#                    which its compiled-in /etc/courier and /run/courier are
#                    folders of WORK_DIR; mailbox owned by nobody; userdb
#                    passwords; no MOVE in its capabilities;
#   Postfix 3.7      127.0.0.1:19587 (STARTTLS, SASL PLAIN/LOGIN from a
#                    private sasldb), own config and queue, mail discarded
#                    after acceptance and logged to WORK_DIR/postfix/maillog.
# Then, for each IMAP server (with Postfix for sending): verify, connect,
# refresh of every folder, flag, move to Archive and to Trash, purge, send
# with its copy in Sent, each checked back on the server with a refresh. It
# prints one line per step and a table at the end; server logs stay in
# WORK_DIR.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cli=${ZARN_MAIL_CLI:-"$here/build/apps/mail/cli/zarn-mail-cli"}
D=${ZARN_REAL_SERVERS_DIR:-/tmp/zarn-real-servers}
R=$D/root
LIBS=$R/usr/lib/x86_64-linux-gnu:$R/usr/lib:$R/usr/lib/courier-authlib:$R/usr/lib/postfix
CYRUS_PORT=19931 COURIER_PORT=19932 SUBMISSION_PORT=19587

die() { echo "real_servers: $*" >&2; exit 2; }
[ "$(id -u)" = 0 ] || die "run as root (the servers drop to nobody themselves)"
need_cli() { [ -x "$cli" ] || die "no $cli: build zarn-mail-cli first"; }

fetch() {
  mkdir -p "$D/debs" "$R"
  chmod 755 "$D"
  local pkgs=(cyrus-imapd cyrus-common libxapian30 libical3 sasl2-bin
              courier-imap courier-base courier-authlib courier-authdaemon
              courier-authlib-userdb libcourier-unicode4 libidn12 libgamin0
              postfix)
  (cd "$D/debs" && apt-get download "${pkgs[@]}" >/dev/null 2>&1) ||
    { apt-get update -qq >/dev/null && (cd "$D/debs" && apt-get download "${pkgs[@]}" >/dev/null 2>&1); } ||
    die "apt-get download failed"
  for deb in "$D"/debs/*.deb; do dpkg -x "$deb" "$R"; done
}

certificates() {
  mkdir -p "$D/tls"
  python3 - "$D/tls" "$here/tests/servers" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from test_ca import make_certificates
make_certificates(sys.argv[1])
PY
  cat "$D/tls/server.crt" "$D/tls/server.key" > "$D/tls/server.pem"
  chmod 644 "$D"/tls/*
}

# A private sasldb with test/secret for the realm the server asks with.
sasldb() {  # FILE REALM
  echo -n secret | LD_LIBRARY_PATH=$LIBS "$R/usr/sbin/saslpasswd2" -p -c -f "$1" -u "$2" test
}

start_cyrus() {
  local c=$D/cyrus
  rm -rf "$c"; mkdir -p "$c"/{config,spool,run/socket,run/lock,run/proc}
  cat > "$c/imapd.conf" <<CONF
configdirectory: $c/config
proc_path: $c/run/proc
mboxname_lockpath: $c/run/lock
defaultpartition: default
partition-default: $c/spool
altnamespace: no
unixhierarchysep: no
allowplaintext: yes
autocreate_quota: 0
autocreate_inbox_folders: Sent|Drafts|Trash
autocreate_specialuse_folders: Sent|Drafts|Trash
specialuse_extra: \\Archive
cyrus_user: nobody
servername: localhost
sasl_pwcheck_method: auxprop
sasl_auxprop_plugin: sasldb
sasl_sasldb_path: $c/sasldb2
sasl_mech_list: PLAIN LOGIN
tls_server_cert: $D/tls/server.crt
tls_server_key: $D/tls/server.key
lmtpsocket: $c/run/socket/lmtp
idlesocket: $c/run/socket/idle
notifysocket: $c/run/socket/notify
syslog_prefix: zarn-cyrus
CONF
  cat > "$c/cyrus.conf" <<CONF
START {
  recover cmd="$R/usr/lib/cyrus/bin/ctl_cyrusdb -C $c/imapd.conf -r"
}
SERVICES {
  imaps cmd="$R/usr/lib/cyrus/bin/imapd -C $c/imapd.conf -s" listen="127.0.0.1:$CYRUS_PORT" prefork=0
}
EVENTS {
}
CONF
  sasldb "$c/sasldb2" localhost
  chown -R nobody:nogroup "$c"
  setpriv --reuid=nobody --regid=nogroup --clear-groups env LD_LIBRARY_PATH="$LIBS" \
    "$R/usr/lib/cyrus/bin/master" -C "$c/imapd.conf" -M "$c/cyrus.conf" -p "$c/run/master.pid" \
    > "$c/master.log" 2>&1 &
  echo $! > "$c/pid"
}

start_postfix() {
  local p=$D/postfix
  rm -rf "$p"; mkdir -p "$p"/{etc/sasl,queue,data}
  cat > "$p/etc/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $p/queue
data_directory = $p/data
daemon_directory = $R/usr/lib/postfix/sbin
command_directory = $R/usr/sbin
shlib_directory = $R/usr/lib/postfix
meta_directory = $R/etc/postfix
mail_owner = nobody
default_privs = daemon
setgid_group = mail
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
myhostname = localhost
mydestination =
mynetworks = 127.0.0.1/32
alias_maps =
alias_database =
default_transport = discard
local_transport = discard
relay_transport = discard
# the unpacked libraries, for every program postfix starts
import_environment = MAIL_CONFIG MAIL_DEBUG MAIL_LOGTAG TZ LANG=C POSTLOG_SERVICE POSTLOG_HOSTNAME LD_LIBRARY_PATH=$LIBS
maillog_file_prefixes = $p
maillog_file = $p/maillog
smtpd_tls_cert_file = $D/tls/server.crt
smtpd_tls_key_file = $D/tls/server.key
smtpd_sasl_type = cyrus
smtpd_sasl_path = smtpd
cyrus_sasl_config_path = $p/etc/sasl
smtpd_sasl_local_domain = localhost
CONF
  cat > "$p/etc/master.cf" <<CONF
127.0.0.1:$SUBMISSION_PORT inet n - n - - smtpd
  -o syslog_name=postfix/submission
  -o smtpd_tls_security_level=encrypt
  -o smtpd_sasl_auth_enable=yes
  -o smtpd_tls_auth_only=yes
  -o smtpd_client_restrictions=permit_sasl_authenticated,reject
  -o smtpd_relay_restrictions=permit_sasl_authenticated,reject
tlsmgr    unix - - n 1000? 1 tlsmgr
pickup    unix n - n 60 1 pickup
cleanup   unix n - n - 0 cleanup
qmgr      unix n - n 300 1 qmgr
rewrite   unix - - n - - trivial-rewrite
bounce    unix - - n - 0 bounce
defer     unix - - n - 0 bounce
trace     unix - - n - 0 bounce
verify    unix - - n - 1 verify
flush     unix n - n 1000? 0 flush
proxymap  unix - - n - - proxymap
showq     unix n - n - - showq
error     unix - - n - - error
retry     unix - - n - - error
discard   unix - - n - - discard
anvil     unix - - n - 1 anvil
scache    unix - - n - 1 scache
postlog   unix-dgram n - n - 1 postlogd
CONF
  cat > "$p/etc/sasl/smtpd.conf" <<CONF
pwcheck_method: auxprop
auxprop_plugin: sasldb
mech_list: PLAIN LOGIN
sasldb_path: $p/sasldb2
CONF
  sasldb "$p/sasldb2" localhost
  chown nobody:nogroup "$p/sasldb2" "$p/data"
  # NB: postfix says why it stops only to syslog or a terminal.
  LD_LIBRARY_PATH=$LIBS script -qec "$R/usr/sbin/postfix -c $p/etc start" /dev/null \
    > "$p/start.log" 2>&1 || { cat "$p/start.log" >&2; return 1; }
}

start_courier() {
  local c=$D/courier
  rm -rf "$c"; mkdir -p "$c/etc/courier" "$c/home"
  cp -a "$R"/etc/courier/. "$c/etc/courier/"
  sed -i 's/^authmodulelist=.*/authmodulelist="authuserdb"/' "$c/etc/courier/authdaemonrc"
  local hash
  hash=$(printf 'secret\nsecret\n' | LD_LIBRARY_PATH=$LIBS "$R/usr/sbin/userdbpw" -md5)
  printf 'test\tuid=65534|gid=65534|home=%s|mail=%s/Maildir|systempw=%s\n' \
    "$c/home" "$c/home" "$hash" > "$c/etc/courier/userdb"
  chmod 600 "$c/etc/courier/userdb"
  LD_LIBRARY_PATH=$LIBS "$R/usr/bin/maildirmake.courier" "$c/home/Maildir"
  for f in Sent Drafts Trash; do
    LD_LIBRARY_PATH=$LIBS "$R/usr/bin/maildirmake.courier" -f "$f" "$c/home/Maildir"
  done
  chown -R nobody:nogroup "$c/home"
  # NB: Courier's programs find their configuration, modules and sockets at
  # paths compiled in (/etc/courier, /usr/lib/courier-authlib, /run/courier):
  # a private mount namespace lays the unpacked files over those paths for
  # these processes only.
  unshare -m --propagation private bash -c '
    set -e
    c=$1 R=$2 D=$3 port=$4
    mkdir -p "$c/etc-upper" "$c/etc-work"
    mount -t overlay overlay \
      -o lowerdir="$c/etc:/etc",upperdir="$c/etc-upper",workdir="$c/etc-work" /etc
    for d in /usr/lib /usr/bin /usr/sbin; do
      mount -t overlay overlay -o lowerdir="$d:$R$d" "$d"
    done
    mount -t tmpfs tmpfs /run
    mkdir -p /run/courier/authdaemon
    (cd /etc/courier && LD_LIBRARY_PATH=$R/usr/lib makeuserdb)
    /usr/lib/courier/courier-authlib/authdaemond > "$c/authdaemond.log" 2>&1 &
    set -a; . /etc/courier/imapd; . /etc/courier/imapd-ssl; set +a
    export TLS_CERTFILE=$D/tls/server.pem TLS_DHPARAMS= TLS_CACHEFILE= IMAP_TLS=1
    exec /usr/sbin/couriertcpd -address=127.0.0.1 -maxprocs=10 -nodnslookup \
      -noidentlookup "$port" /usr/bin/couriertls -server -tcpd \
      /usr/lib/courier/courier/imaplogin /usr/bin/imapd Maildir
  ' courier "$c" "$R" "$D" "$COURIER_PORT" > "$c/couriertcpd.log" 2>&1 &
  echo $! > "$c/pid"
}

stop_all() {
  local pf=$D/postfix
  [ -d "$pf/etc" ] && LD_LIBRARY_PATH=$LIBS script -qec "$R/usr/sbin/postfix -c $pf/etc stop" \
    /dev/null >/dev/null 2>&1
  for s in cyrus courier; do
    [ -f "$D/$s/pid" ] || continue
    # the server's whole process group: master or couriertcpd and their children
    kill -- -"$(ps -o pgid= "$(cat "$D/$s/pid")" | tr -d ' ')" 2>/dev/null
    rm -f "$D/$s/pid"
  done
}

start_all() { start_cyrus; start_courier; start_postfix; sleep 2; }

results=()
note() {  # SERVER OPERATION OUTCOME
  results+=("$1|$2|$3")
  printf '%-8s %-22s %s\n' "$1" "$2" "$3"
}

# Runs one CLI command; the outcome is "worked" or "failed: <message>".
step() {  # SERVER OPERATION CLI-ARGS...
  local server=$1 op=$2; shift 2
  local out rc
  out=$(XDG_CONFIG_HOME=$D/state/$server ZARN_MAIL_EXTRA_CA_FILE=$D/tls/ca.crt \
        timeout 120 "$cli" "$@" 2>&1); rc=$?
  echo "$out" > "$D/logs/$server-${op// /_}.out"
  if [ $rc = 0 ]; then
    note "$server" "$op" worked
  else
    local why
    why=$(printf '%s\n' "$out" | python3 -c '
import json, sys
for line in sys.stdin:
    try: j = json.loads(line)
    except ValueError: continue
    if j.get("result") == "Failed": print(j.get("message")); break
else: print("exit status see log")')
    note "$server" "$op" "failed: $why"
  fi
  last_output=$out
}

# Checks a fact on the server with the helper's listing.
check() {  # SERVER OPERATION PYTHON-EXPRESSION-ON-boxes
  local server=$1 op=$2 expr=$3 port
  port=$([ "$server" = cyrus ] && echo $CYRUS_PORT || echo $COURIER_PORT)
  if python3 "$here/tests/manual/real_servers_check.py" "$port" "$D/tls/ca.crt" list \
      > "$D/logs/$server-listing.json" &&
     python3 -c "import json,sys; boxes=json.load(open(sys.argv[1])); sys.exit(0 if ($expr) else 1)" \
      "$D/logs/$server-listing.json"; then
    note "$server" "$op (on server)" worked
  else
    note "$server" "$op (on server)" "failed: $(tr -d '\n' < "$D/logs/$server-listing.json")"
  fi
}

run_server() {  # cyrus | courier
  need_cli
  local s=$1 port
  port=$([ "$s" = cyrus ] && echo $CYRUS_PORT || echo $COURIER_PORT)
  mkdir -p "$D/logs" "$D/state/$s"
  cat > "$D/$s.account.json" <<JSON
{"display_name": "Test", "email": "test@localhost", "imap_host": "127.0.0.1",
 "imap_port": $port, "imap_tls": true, "smtp_host": "127.0.0.1",
 "smtp_port": $SUBMISSION_PORT, "smtp_tls": true, "username": "test",
 "auth": "Password", "password": "secret"}
JSON
  cat > "$D/draft.json" <<JSON
{"to": "$s-run@example.org", "cc": "", "bcc": "", "subject": "Sent from $s",
 "body": "Hello from the by-hand run.", "attachments": []}
JSON
  python3 "$here/tests/manual/real_servers_check.py" "$port" "$D/tls/ca.crt" seed
  local a=$D/$s.account.json
  step "$s" verify verify "$a"
  step "$s" connect connect "$a"
  for f in inbox sent drafts archive trash junk; do step "$s" "refresh $f" refresh "$a" $f; done
  step "$s" flag flag "$a" inbox seed-1@example.org --read true --starred true
  check "$s" flag 'any(m["message_id"] == "<seed-1@example.org>" and "\\Seen" in m["flags"] and "\\Flagged" in m["flags"] for m in boxes["INBOX"])'
  step "$s" "move to archive" move "$a" inbox seed-2@example.org archive
  check "$s" "move to archive" 'any(m["message_id"] == "<seed-2@example.org>" for k, v in boxes.items() if "Archive" in k for m in v) and not any(m["message_id"] == "<seed-2@example.org>" and "\\Deleted" not in m["flags"] for m in boxes["INBOX"])'
  step "$s" "refresh archive again" refresh "$a" archive
  step "$s" "move to trash" move "$a" inbox seed-3@example.org trash
  check "$s" "move to trash" 'any(m["message_id"] == "<seed-3@example.org>" for k, v in boxes.items() if "Trash" in k for m in v)'
  step "$s" purge purge "$a" seed-3@example.org
  check "$s" purge 'not any(m["message_id"] == "<seed-3@example.org>" and "\\Deleted" not in m["flags"] for k, v in boxes.items() if "Trash" in k for m in v)'
  step "$s" send send "$a" "$D/draft.json"
  if printf '%s' "$last_output" | grep -q sent_copy_error; then
    note "$s" "copy in Sent" "failed: $(printf '%s' "$last_output" | grep -o '"sent_copy_error":"[^"]*"')"
  fi
  check "$s" "send: copy in Sent" 'any("\\Seen" in m["flags"] for k, v in boxes.items() if "Sent" in k for m in v)'
  if grep -q "to=<$s-run@example.org>.*status=sent" "$D/postfix/maillog"; then
    note "$s" "send (postfix accepted)" worked
  else
    note "$s" "send (postfix accepted)" "failed: not in $D/postfix/maillog"
  fi
  step "$s" "refresh sent" refresh "$a" sent
}

run_all() {
  run_server cyrus
  run_server courier
  echo
  echo "| server | operation | outcome |"
  echo "| --- | --- | --- |"
  for r in "${results[@]}"; do IFS='|' read -r a b c <<< "$r"; echo "| $a | $b | $c |"; done
}

main() {
  local steps=("$@")
  [ ${#steps[@]} -gt 0 ] || steps=(all)
  for step in "${steps[@]}"; do
    case $step in
      all) fetch; certificates; start_all; run_all; stop_all ;;
      fetch) fetch ;;
      certificates) certificates ;;
      start) start_all ;;
      start-*) "start_${step#start-}" ;;
      run) run_all ;;
      run-*) run_server "${step#run-}" ;;
      stop) stop_all ;;
      *) die "unknown step $step" ;;
    esac
  done
}

main "$@"
