#!/usr/bin/env bash
# The recent receipts page by keyboard alone, in a real X server: a sale booked on the demo
# server, the page reached with Tab from the sales page, the receipt chosen with the arrow
# keys and shown in full, the print button reached; the page in Arabic and in English.

source "$(dirname "$0")/lib.sh"
e2e_need_keyring "$@"
e2e_start_x
e2e_start_server
e2e_start_app

e2e_sign_in_and_open_session
receipt=$(e2e_book_sale '[{"product": 1, "quantity": 2}]')
[ -n "$receipt" ] || e2e_fail "no sale could be booked"
echo "sale $receipt"

e2e_tab_to recentReceiptsButton
e2e_key space
e2e_wait_for page receipts
e2e_wait_for focus receiptsTable
e2e_shot receipts-list-ar

# Down makes the first receipt current: it is selected and fetched in full.
e2e_key Down
deadline=$((SECONDS + 10))
until grep -q "GET /api/sales/pos/receipts/$receipt/" <<<"$(e2e_control GET /requests | tr -d ' ' | sed 's/"method":"\([A-Z]*\)","path":"/\1 /g')"; do
  ((SECONDS < deadline)) || e2e_fail "the full receipt was not fetched"
  sleep 0.2
done
e2e_shot receipts-selected-ar

e2e_tab_to receiptPrintButton
e2e_shot receipts-print-ar

e2e_tab_to langToggleButton
e2e_key space
e2e_wait_line "layout receipts en"
e2e_shot receipts-selected-en

e2e_key Escape
e2e_wait_for page pos
echo "recent receipts journey: passed"
