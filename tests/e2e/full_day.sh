#!/usr/bin/env bash
# A cashier's whole day by keyboard alone, in a real X server, in the language given
# (ar or en): sign in, open a session, two customers served in two tabs (a code at scanner
# speed, a product found by search, a line discount), one paid in cash and printed to a
# PDF file, the other split between cash and card, the latest receipt reprinted from the
# recent receipts page, a return of the first sale, and the session closed. The demo
# server's ledger is checked after each step that books something.
#
#   full_day.sh ar|en

source "$(dirname "$0")/lib.sh"
e2e_need_keyring "$@"
lang=${1:?ar or en}
e2e_start_x
e2e_start_server
e2e_start_app

# Window titles of the dialogs, as the cashier's language gives them.
if [ "$lang" = en ]; then
  title_picker='^Select customer$' title_discount='^Line discount$'
  title_close='^Close session$' title_confirm_close='^Confirm closing session$'
else
  title_picker='^اختيار عميل$' title_discount='^خصم البند$'
  title_close='^إغلاق الجلسة$' title_confirm_close='^تأكيد إغلاق الجلسة$'
fi

# The program always starts in Arabic; the switch is the control before the user name.
e2e_wait_for focus loginUserEdit
if [ "$lang" = en ]; then
  e2e_key shift+Tab
  e2e_wait_for focus langToggleButton
  e2e_key space
  e2e_wait_line "layout login en"
  e2e_key Tab
fi
e2e_sign_in_and_open_session
e2e_wait_line "layout pos $lang"
e2e_shot "sales-page-$lang"

# First customer, first tab: a code at scanner speed, then a product found by its name.
e2e_key F4
e2e_wait_for focus barcodeField
e2e_type "$(e2e_ean13 1)"
e2e_wait_for cart "1 1 1"
e2e_key F2
e2e_wait_for focus searchField
e2e_type "Sourdough"
e2e_tab_to productGrid
e2e_key Home Return
e2e_wait_for cart "1 2 2"
e2e_pick_customer 1 "$title_picker"
e2e_shot "first-customer-$lang"

# Second customer in a new tab (F9): a scanned product with a 10 % line discount.
e2e_key F9
e2e_wait_for cart "2 0 0"
e2e_key F4
e2e_wait_for focus barcodeField
e2e_type "$(e2e_ean13 2)"
e2e_wait_for cart "2 1 1"
e2e_pick_customer 2 "$title_picker"
e2e_tab_to cartLineDiscount
e2e_key Return
e2e_activate_window_named "$title_discount"
e2e_wait_for focus discountValueField
e2e_type 10
e2e_shot "line-discount-$lang"
e2e_key Return
e2e_activate "$E2E_WINDOW"
e2e_shot "second-customer-$lang"

# Back to the first tab (Ctrl+Tab), which kept its lines and customer; paid in cash.
e2e_key ctrl+Tab
e2e_wait_for cart "1 2 2"
e2e_wait_for customer 1
e2e_key F8
e2e_wait_for page payment
e2e_wait_for focus paymentAmountFieldEdit
e2e_type 200
e2e_key Return
e2e_wait_for page receipt 30
e2e_wait_for focus receiptPrintButton
e2e_shot "receipt-cash-$lang"
e2e_wait_ledger '.invoices | length == 1'
first=$(e2e_ledger | jq -r '.invoices[0].receipt_number')
e2e_ledger | jq -e '.invoices[0] | .customer == 1 and .payment_method == "cash" and (.items | length == 2)' >/dev/null ||
  e2e_fail "the first sale was booked wrong: $(e2e_ledger | jq -c '.invoices[0]')"

# Printed to a PDF file through the system's print dialog.
e2e_print_to_pdf "$first"
e2e_wait_for focus receiptPrintButton
e2e_tab_to receiptNewSaleButton
e2e_key space
e2e_wait_for page pos

# The second tab, still waiting with its customer and discount: split between cash and card.
deadline=$((SECONDS + 10))
until [ "$(e2e_last customer)" = 2 ]; do
  ((SECONDS < deadline)) || e2e_fail "Ctrl+Tab did not reach the second customer's tab"
  e2e_key ctrl+Tab
  sleep 0.3
done
e2e_key F8
e2e_wait_for page payment
e2e_wait_for focus paymentAmountFieldEdit
# The demo server offers cash, card, split and a wallet, in that order, above the amount:
# split is two steps back.
e2e_key shift+Tab
e2e_wait_for focus paymentMethodButton
e2e_key shift+Tab Return
e2e_wait_for focus paymentCashFieldEdit
e2e_type 5
e2e_shot "split-payment-$lang"
e2e_key Return
e2e_wait_for page receipt 30
e2e_shot "receipt-split-$lang"
e2e_wait_ledger '.invoices | length == 2'
e2e_ledger | jq -e '.invoices[1] | .customer == 2 and .payment_method == "split" and (.split_cash | tonumber) == 5
    and (.items[0] | .discount_type == "percentage" and (.discount_value | tonumber) == 10)' >/dev/null ||
  e2e_fail "the split sale was booked wrong: $(e2e_ledger | jq -c '.invoices[1]')"
second=$(e2e_ledger | jq -r '.invoices[1].receipt_number')
e2e_tab_to receiptNewSaleButton
e2e_key space
e2e_wait_for page pos

# The recent receipts page: the latest receipt is the split sale, reprinted to a file.
e2e_tab_to recentReceiptsButton
e2e_key space
e2e_wait_for page receipts
e2e_wait_for focus receiptsTable
# Home makes the newest receipt current: it is selected and shown in full.
e2e_key Home
e2e_tab_to receiptPrintButton
e2e_shot "recent-receipts-$lang"
e2e_print_to_pdf "$second"
e2e_key Escape
e2e_wait_for page pos

# A return of one unit of the first sale's first line.
e2e_tab_to returnsButton
e2e_key space
e2e_wait_for page returns
e2e_wait_for focus returnsQueryField
e2e_type "$first"
e2e_key Return
e2e_wait_for focus returnQuantityField
e2e_type 1
e2e_tab_to returnsSubmitButton
e2e_shot "return-$lang"
e2e_key space
e2e_wait_ledger '.returns | length == 1'
e2e_ledger | jq -e --arg r "$first" '.returns[0].receipt_number == $r' >/dev/null ||
  e2e_fail "the return was booked against the wrong sale"
e2e_wait_for focus returnsQueryField
e2e_key Escape
e2e_wait_for page pos

# Closing the session: the counted balance, then the confirmation.
e2e_tab_to closeSessionButton
e2e_key space
e2e_activate_window_named "$title_close"
e2e_wait_for focus closingBalanceField
e2e_key ctrl+a
e2e_type 150
e2e_shot "closing-balance-$lang"
e2e_key Return
e2e_activate_window_named "$title_confirm_close"
e2e_wait_for focus confirmYes
e2e_key Return
e2e_wait_for page sessions
e2e_activate "$E2E_WINDOW"
e2e_shot "session-closed-$lang"
e2e_wait_ledger '.sessions | length == 1 and .[0].status == "closed"'
# Each sale once, and nothing more booked by the day's end.
e2e_ledger | jq -e '(.invoices | length == 2) and (.returns | length == 1)' >/dev/null ||
  e2e_fail "the ledger does not hold the day exactly: $(e2e_ledger | jq -c .)"

echo "full day journey ($lang): passed"
