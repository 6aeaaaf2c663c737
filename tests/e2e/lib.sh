# Shared steps of the keyboard journeys in a real X server. A journey sources this file,
# then calls e2e_start_x, e2e_start_server, e2e_start_app and drives the program with
# xdotool, reading the program's trace (TALVORA_UI_TRACE) to check each step:
#   page <name> | focus <objectName> | layout <page> <ar|en> | fit <objectName> <width> <needed>
# Screenshots of every step go to $TALVORA_E2E_OUT. Exit code 77 means skipped.
#
# Expects from CTest: TALVORA_POS, TALVORA_DEMO_SERVER, TALVORA_X_GRAB, TALVORA_E2E_OUT
# and TALVORA_SOURCE_DIR.

set -euo pipefail

readonly E2E_SKIP=77
e2e_tmp=$(mktemp -d)
e2e_pids=()
e2e_step=0
E2E_TRACE=$e2e_tmp/trace.log
: >"$E2E_TRACE"
# Only this run's screenshots.
rm -rf "${TALVORA_E2E_OUT:?}"
mkdir -p "$TALVORA_E2E_OUT"

e2e_cleanup() {
  local i
  for ((i = ${#e2e_pids[@]} - 1; i >= 0; i--)); do
    kill "${e2e_pids[i]}" 2>/dev/null || true
  done
  for ((i = ${#e2e_pids[@]} - 1; i >= 0; i--)); do
    wait "${e2e_pids[i]}" 2>/dev/null || true
  done
  rm -rf "$e2e_tmp"
}
trap e2e_cleanup EXIT

e2e_skip() {
  echo "SKIPPED: $*"
  exit "$E2E_SKIP"
}

e2e_fail() {
  echo "FAILED: $*" >&2
  [ -n "${e2e_failing:-}" ] && exit 1
  e2e_failing=1
  echo "--- trace" >&2
  cat "$E2E_TRACE" >&2
  for log in "$e2e_tmp"/*.log; do
    [ "$log" = "$E2E_TRACE" ] && continue
    echo "--- $(basename "$log")" >&2
    tail -n 20 "$log" >&2
  done
  e2e_shot failure || true
  exit 1
}

# Runs the journey inside a D-Bus session and unlocked keyring of its own: the program
# keeps its sign-in there, and journeys running side by side must not see each other's.
e2e_need_keyring() {
  if [ -z "${E2E_OWN_KEYRING:-}" ]; then
    E2E_OWN_KEYRING=1 exec "$TALVORA_SOURCE_DIR/scripts/with-keyring" bash "$0" "$@"
  fi
}

# An X server of its own on a free display (-displayfd picks the number and writes it
# once the server accepts connections), 1280x800, no window manager.
e2e_start_x() {
  command -v Xvfb >/dev/null || e2e_skip "Xvfb is not installed"
  command -v xdotool >/dev/null || e2e_skip "xdotool is not installed"
  local ready=$e2e_tmp/display
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$ready" >"$e2e_tmp/xvfb.log" 2>&1 &
  e2e_pids+=($!)
  local deadline=$((SECONDS + 15))
  until grep -q '^[0-9]' "$ready" 2>/dev/null; do
    if ! kill -0 "${e2e_pids[-1]}" 2>/dev/null || ((SECONDS >= deadline)); then
      cat "$e2e_tmp/xvfb.log"
      e2e_skip "no X server could start"
    fi
    sleep 0.05
  done
  export DISPLAY=":$(head -n 1 "$ready")"
  echo "X server on display $DISPLAY"
}

# The demo server on free ports with its data in a fresh folder; sets E2E_SERVER_URL and
# E2E_CONTROL_PORT. With a port and a control port, on those (a restart keeps its data).
e2e_start_server() {
  local port=${1:-0} control=${2:-0}
  mkdir -p "$e2e_tmp/server-data"
  rm -f "$e2e_tmp/server.out"
  "$TALVORA_DEMO_SERVER" --port "$port" --control-port "$control" --data "$e2e_tmp/server-data" \
    >"$e2e_tmp/server.out" 2>>"$e2e_tmp/server.log" &
  e2e_pids+=($!)
  E2E_SERVER_PID=$!
  local deadline=$((SECONDS + 20))
  until grep -q '^PORT ' "$e2e_tmp/server.out" 2>/dev/null; do
    kill -0 "${e2e_pids[-1]}" 2>/dev/null || e2e_fail "the demo server ended"
    ((SECONDS < deadline)) || e2e_fail "the demo server did not start"
    sleep 0.05
  done
  E2E_SERVER_URL="http://127.0.0.1:$(awk '/^PORT /{print $2; exit}' "$e2e_tmp/server.out")"
  until grep -q '^CONTROL ' "$e2e_tmp/server.out" 2>/dev/null; do
    ((SECONDS < deadline)) || e2e_fail "the demo server gave no control port"
    sleep 0.05
  done
  E2E_CONTROL_PORT=$(awk '/^CONTROL /{print $2; exit}' "$e2e_tmp/server.out")
  echo "demo server at $E2E_SERVER_URL"
}

# Stops the demo server as a power cut at the server would: nothing answers until
# e2e_restart_server starts it again on the same ports with the same data.
e2e_stop_server() {
  kill -KILL "$E2E_SERVER_PID"
  wait "$E2E_SERVER_PID" 2>/dev/null || true
}

e2e_restart_server() {
  e2e_start_server "${E2E_SERVER_URL##*:}" "$E2E_CONTROL_PORT"
}

# A request to the demo server's control port (bash's own TCP, no HTTP client needed):
# e2e_control METHOD PATH [JSON]. Prints the answer's body; fails the journey unless the
# status is 2xx.
e2e_control() {
  local method=$1 path=$2 body=${3:-} fd answer status
  exec {fd}<>"/dev/tcp/127.0.0.1/$E2E_CONTROL_PORT" || e2e_fail "no connection to the control port"
  printf '%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
    "$method" "$path" "$(printf '%s' "$body" | wc -c)" "$body" >&"$fd"
  answer=$(timeout 10 cat <&"$fd") || true
  exec {fd}>&-
  status=$(head -n 1 <<<"$answer" | cut -d' ' -f2)
  [[ $status == 2?? ]] || e2e_fail "control $method $path answered: $(head -n 1 <<<"$answer")"
  sed '1,/^\r$/d' <<<"$answer"
}

# A sale of the demo cashier in the open session, booked on the server; prints its receipt
# number. e2e_book_sale '[{"product": 1, "quantity": 3}]'
e2e_book_sale() {
  local answer
  answer=$(e2e_control POST /sales "{\"items\": $1}")
  grep -o '"receipt_number":"[^"]*"' <<<"$answer" | cut -d'"' -f4
}

# Presses Tab until the focus reaches the named widget (at most `limit` presses).
e2e_tab_to() {
  local name=$1 limit=${2:-60} i
  for ((i = 0; i < limit; i++)); do
    [ "$(e2e_last focus)" = "$name" ] && return 0
    e2e_key Tab
    sleep 0.1
  done
  [ "$(e2e_last focus)" = "$name" ] || e2e_fail "Tab did not reach $name"
}

# Starts the program with a throwaway home, finds its window and activates it as a
# window manager would. Sets E2E_WINDOW.
e2e_start_app() {
  local home=$e2e_tmp/home
  mkdir -p "$home/config" "$home/data" "$home/cache"
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    QT_QPA_PLATFORM=xcb TALVORA_UI_TRACE=$E2E_TRACE "$TALVORA_POS" >"$e2e_tmp/app.log" 2>&1 &
  e2e_pids+=($!)
  E2E_WINDOW=$(timeout 30 xdotool search --sync --name '^Talvora POS$' | head -n 1) ||
    e2e_fail "the program's window did not appear"
  e2e_activate "$E2E_WINDOW"
}

# Gives a window the keyboard focus (without a window manager nothing else does).
e2e_activate() {
  timeout 10 xdotool windowfocus --sync "$1" || e2e_fail "window $1 could not be activated"
}

# Waits for a new top-level window whose title matches and activates it.
e2e_activate_window_named() {
  local id
  id=$(timeout 15 xdotool search --sync --onlyvisible --name "$1" | head -n 1) ||
    e2e_fail "no window named '$1' appeared"
  e2e_activate "$id"
}

e2e_type() { xdotool type --delay 10 -- "$1"; }
e2e_key() { xdotool key --delay 30 "$@"; }

e2e_last() { grep "^$1 " "$E2E_TRACE" | tail -n 1 | cut -d' ' -f2- || true; }

# Waits until the trace's latest line of a kind ("page", "focus") says `value`.
e2e_wait_for() {
  local kind=$1 value=$2 deadline=$((SECONDS + ${3:-20}))
  until [ "$(e2e_last "$kind")" = "$value" ]; do
    ((SECONDS < deadline)) || e2e_fail "expected $kind '$value', last is '$(e2e_last "$kind")'"
    sleep 0.05
  done
}

e2e_wait_line() {
  local line=$1 deadline=$((SECONDS + ${2:-20}))
  until grep -qxF -- "$line" "$E2E_TRACE"; do
    ((SECONDS < deadline)) || e2e_fail "expected the trace line '$line'"
    sleep 0.05
  done
}

# Checks, in the latest layout of `page` in `lang`, that each named button is at least
# as wide as it needs to be for its whole text.
e2e_check_fit() {
  local page=$1 lang=$2
  shift 2
  local block
  block=$(awk -v head="layout $page $lang" '
    $0 == head { block = ""; inside = 1; next }
    inside && /^fit / { block = block $0 "\n"; next }
    { inside = 0 }
    END { printf "%s", block }' "$E2E_TRACE")
  [ -n "$block" ] || e2e_fail "no layout of page $page in $lang"
  local name line width needed
  for name in "$@"; do
    line=$(grep "^fit $name " <<<"$block") || e2e_fail "$name is not shown on $page ($lang)"
    read -r _ _ width needed <<<"$line"
    ((width >= needed)) || e2e_fail "$name is cut: $width pixels wide, needs $needed ($page, $lang)"
  done
}

# A screenshot of the whole screen: NN-name.png in $TALVORA_E2E_OUT.
e2e_shot() {
  mkdir -p "$TALVORA_E2E_OUT"
  e2e_step=$((e2e_step + 1))
  local file
  file=$(printf '%s/%02d-%s.png' "$TALVORA_E2E_OUT" "$e2e_step" "$1")
  # Let the last key's redraw reach the screen.
  sleep 0.3
  "$TALVORA_X_GRAB" "$file" || e2e_fail "no screenshot $file"
}

# The EAN-13 code of a demo product: 628, the product id in nine digits, the check digit.
e2e_ean13() {
  local digits sum=0 i
  digits=628$(printf '%09d' "$1")
  for ((i = 0; i < 12; i++)); do
    sum=$((sum + ${digits:i:1} * (i % 2 ? 3 : 1)))
  done
  echo "$digits$(((10 - sum % 10) % 10))"
}

# The demo server's ledger as JSON (sessions, invoices with their lines, returns).
e2e_ledger() { e2e_control GET /ledger; }

# Waits until a jq condition holds on the ledger: e2e_wait_ledger '.returns | length == 1'.
e2e_wait_ledger() {
  local condition=$1 deadline=$((SECONDS + ${2:-20}))
  until e2e_ledger | jq -e "$condition" >/dev/null; do
    ((SECONDS < deadline)) || e2e_fail "the ledger never had: $condition"
    sleep 0.2
  done
}

# A file that appears in the throwaway home (the print dialog's "Print to File" writes
# there), waited for and printed: e2e_wait_file 'Receipt RCP-*.pdf'.
e2e_wait_file() {
  local pattern=$1 deadline=$((SECONDS + ${2:-20})) file
  until file=$(compgen -G "$e2e_tmp/home/$pattern" | head -n 1) && [ -s "$file" ]; do
    ((SECONDS < deadline)) || e2e_fail "no file $pattern was written"
    sleep 0.1
  done
  echo "$file"
}

# Enter on the focused Print button, then Enter in the system's print dialog, which
# without a printer prints to a PDF file: waits for "Receipt <number>.pdf" and checks that
# it shows the number. Gives the window back its activation.
e2e_print_to_pdf() {
  local number=$1 pdf
  e2e_key Return
  e2e_activate_window_named '^Print$'
  e2e_key Return
  pdf=$(e2e_wait_file "Receipt $number.pdf")
  pdftotext "$pdf" - | grep -qF "$number" || e2e_fail "the printed receipt does not show $number"
  e2e_activate "$E2E_WINDOW"
}

# F3, then the n-th customer of the session's list (Down enters the list once the
# customers are in), chosen with Enter; the picker's window title is given.
e2e_pick_customer() {
  local n=$1 title=$2 deadline i
  e2e_key F3
  e2e_activate_window_named "$title"
  e2e_wait_for focus customerSearchField
  deadline=$((SECONDS + 20))
  until [ "$(e2e_last focus)" = customerList ]; do
    ((SECONDS < deadline)) || e2e_fail "Down did not reach the customer list"
    e2e_key Down
    sleep 0.2
  done
  for ((i = 1; i < n; i++)); do e2e_key Down; done
  e2e_key Return
  e2e_wait_for customer "$n"
  e2e_activate "$E2E_WINDOW"
}

# Signs in as the demo cashier (Arabic interface) at this run's server and opens a new
# session with 100, by keyboard alone; ends on the sales page with the window active.
# With `shots`, a screenshot of each step.
e2e_sign_in_and_open_session() {
  local shoot=${1:-}
  e2e_wait_for focus loginUserEdit
  e2e_type cashier
  e2e_key Tab
  e2e_wait_for focus loginPasswordEdit
  e2e_type cashier
  e2e_key Tab
  e2e_wait_for focus loginServerToggle
  e2e_key space
  e2e_key Tab
  e2e_wait_for focus loginServerEdit
  e2e_key ctrl+a
  e2e_type "$E2E_SERVER_URL"
  [ -n "$shoot" ] && e2e_shot signing-in
  e2e_key Return

  e2e_wait_for page sessions
  e2e_wait_for focus newSessionButton
  [ -n "$shoot" ] && e2e_shot sessions
  e2e_key space
  e2e_activate_window_named '^(فتح جلسة جديدة|Open new session)$'
  e2e_wait_for focus newSessionBalance
  e2e_key ctrl+a
  e2e_type 100
  [ -n "$shoot" ] && e2e_shot opening-balance
  e2e_key Return
  e2e_wait_for page pos
  # Without a window manager nothing gives the window back its activation after the dialog.
  e2e_activate "$E2E_WINDOW"
  return 0
}
