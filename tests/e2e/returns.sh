#!/usr/bin/env bash
# A sales return by keyboard alone, in a real X server: a sale booked on the demo server,
# the returns page reached with Tab from the sales page, the receipt looked up, a quantity
# typed, the return submitted and booked once; the page in Arabic and in English.

source "$(dirname "$0")/lib.sh"
e2e_need_keyring "$@"
e2e_start_x
e2e_start_server
e2e_start_app

e2e_sign_in_and_open_session
receipt=$(e2e_book_sale '[{"product": 1, "quantity": 3}, {"product": 2, "quantity": 2}]')
[ -n "$receipt" ] || e2e_fail "no sale could be booked"
echo "sale $receipt"

e2e_tab_to returnsButton
e2e_key space
e2e_wait_for page returns
e2e_wait_for focus returnsQueryField
e2e_shot returns-empty-ar

e2e_type "$receipt"
e2e_key Return
# The invoice is in when the first quantity field takes the focus.
e2e_wait_for focus returnQuantityField
e2e_type "1.5"
e2e_shot returns-invoice-ar

# A quantity above what can be returned is named and nothing is sent.
e2e_key Tab
e2e_wait_for focus returnQuantityField
e2e_type "9"
e2e_tab_to returnsSubmitButton
e2e_key space
sleep 0.5
e2e_shot returns-invalid-ar
[[ $(e2e_control GET /stats) == *'"returns":0'* ]] || e2e_fail "a refused quantity reached the server"

# Back to the second field, cleared, then submitted.
e2e_key shift+Tab
deadline=$((SECONDS + 10))
until [ "$(e2e_last focus)" = returnQuantityField ]; do
  ((SECONDS < deadline)) || e2e_fail "Shift+Tab did not reach the quantity field"
  e2e_key shift+Tab
  sleep 0.1
done
e2e_key ctrl+a BackSpace
e2e_tab_to returnsSubmitButton
e2e_key space
# The invoice gives way to the outcome; the focus goes back to the search field.
e2e_wait_for focus returnsQueryField
deadline=$((SECONDS + 10))
until [[ $(e2e_control GET /stats) == *'"returns":1'* ]]; do
  ((SECONDS < deadline)) || e2e_fail "the return was not booked"
  sleep 0.2
done
e2e_shot returns-done-ar

# The language switch is on the page.
e2e_tab_to langToggleButton
e2e_key space
e2e_wait_line "layout returns en"
e2e_shot returns-done-en
[[ $(e2e_control GET /stats) == *'"returns":1'* ]] || e2e_fail "the return was booked more than once"

e2e_key Escape
e2e_wait_for page pos
echo "returns journey: passed"
