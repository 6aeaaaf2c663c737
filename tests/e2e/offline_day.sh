#!/usr/bin/env bash
# A day on which the server goes away, by keyboard alone in a real X server: one sale
# online, then the demo server is killed mid-day; three sales are recorded on the till with
# temporary "OFF-" receipts and the session cannot be closed while they wait; the server
# comes back on the same address with its data, Sync sends the queue, each sale is booked
# exactly once, and the session closes.

source "$(dirname "$0")/lib.sh"
e2e_need_keyring "$@"
e2e_start_x
e2e_start_server
e2e_start_app
e2e_sign_in_and_open_session

# Scans a product and pays it in cash with Enter; waits for the receipt page and sets
# `sold` to the receipt's number.
sell() {
  local product=$1 before
  before=$(e2e_last receipt)
  e2e_key F4
  e2e_wait_for focus barcodeField
  e2e_type "$(e2e_ean13 "$product")"
  e2e_wait_for cart "1 1 1"
  e2e_key F8
  e2e_wait_for page payment
  e2e_wait_for focus paymentAmountFieldEdit
  e2e_key Return
  e2e_wait_for page receipt 40
  sold=$(e2e_last receipt)
  [ "$sold" != "$before" ] && [ "$sold" != - ] || e2e_fail "the sale shows no new receipt"
}

# The close-session button, the suggested closing balance, the confirmation.
close_session() {
  e2e_tab_to closeSessionButton
  e2e_key space
  e2e_activate_window_named '^إغلاق الجلسة$'
  e2e_wait_for focus closingBalanceField
  e2e_key Return
  e2e_activate_window_named '^تأكيد إغلاق الجلسة$'
  e2e_key Return
}

new_sale() {
  e2e_tab_to receiptNewSaleButton
  e2e_key Return
  e2e_wait_for page pos
  e2e_wait_for cart "1 0 0"
}

sell 1
[[ $sold == RCP-* ]] || e2e_fail "the online sale got $sold"
e2e_shot online-receipt
new_sale
e2e_wait_ledger '.invoices | length == 1'

# The server goes away mid-day.
e2e_stop_server
offline=()
for product in 2 3 4; do
  sell "$product"
  [[ $sold == OFF-* ]] || e2e_fail "a sale without the server got $sold"
  offline+=("$sold")
  e2e_shot "offline-receipt-$product"
  new_sale
done
e2e_wait_for queue "3 0"
echo "queued: ${offline[*]}"
e2e_shot three-queued

# Closing is refused while sales wait in the queue; the session stays open.
close_session
e2e_activate "$E2E_WINDOW"
sleep 1
e2e_shot closing-refused
[ "$(e2e_last page)" = pos ] || e2e_fail "the session was closed with sales in the queue"
[ "$(e2e_last queue)" = "3 0" ] || e2e_fail "the queue changed while the server was away"

# The server comes back with its data; Sync sends the queue.
e2e_restart_server
e2e_tab_to syncButton
e2e_key space
e2e_wait_for queue "0 0" 60
e2e_shot queue-empty
e2e_wait_ledger '.invoices | length == 4'
# Once more: nothing is sent twice.
e2e_key space
sleep 2
e2e_ledger | jq -e '(.invoices | length == 4) and (.invoices | map(.receipt_number) | unique | length == 4)
    and (.invoices | map(.items[0].product) == [1, 2, 3, 4])' >/dev/null ||
  e2e_fail "the ledger does not hold each sale once: $(e2e_ledger | jq -c '.invoices | map({receipt_number, product: .items[0].product})')"

# Now the session closes.
close_session
e2e_wait_for page sessions
e2e_activate "$E2E_WINDOW"
e2e_wait_ledger '.sessions | length == 1 and .[0].status == "closed"'
e2e_shot session-closed

echo "offline day journey: passed"
