#!/usr/bin/env bash
# The road of one sale by keyboard alone, in a real X server: sign in, open a session, F4
# and a code at scanner speed, F3 and a customer picked from the list with Down and Enter,
# then F8 to the payment page, the amount received and Enter, the receipt page, and New
# sale back to an empty tab. A screenshot at each step; no mouse at any step.

source "$(dirname "$0")/lib.sh"
e2e_need_keyring "$@"
e2e_start_x
e2e_start_server
e2e_start_app

e2e_sign_in_and_open_session shots
e2e_shot sales-page

e2e_key F4
e2e_wait_for focus barcodeField
e2e_type "$(e2e_ean13 1)"
e2e_wait_for cart "1 1 1"
e2e_wait_for focus barcodeField
e2e_shot scanned

# The picker opens on its search field; its window is activated as a window manager would.
e2e_key F3
e2e_activate_window_named '^اختيار عميل$'
e2e_wait_for focus customerSearchField
e2e_shot customer-picker
# Down enters the list once the session's customers are in.
deadline=$((SECONDS + 20))
until [ "$(e2e_last focus)" = customerList ]; do
  ((SECONDS < deadline)) || e2e_fail "Down did not reach the customer list"
  e2e_key Down
  sleep 0.2
done
e2e_shot customer-list
e2e_key Return
# The first customer of the demo data; the picker gives the keyboard back to the page.
e2e_wait_for customer 1
e2e_wait_for focus barcodeField
e2e_shot customer-picked

# The form of a new customer, reached with Tab, then left with Escape: nothing changes.
e2e_key F3
e2e_activate_window_named '^اختيار عميل$'
e2e_wait_for focus customerSearchField
e2e_tab_to customerPickerNew
e2e_key space
e2e_wait_for focus customerNameField
e2e_type "Road Customer"
e2e_key Tab
e2e_wait_for focus customerPhoneField
e2e_type 0500000000
e2e_shot new-customer-form
e2e_key Escape
e2e_wait_for focus barcodeField
e2e_wait_for customer 1

e2e_key F8
e2e_wait_for page payment
# The amount field has the keyboard: the amount received, then Enter confirms.
e2e_wait_for focus paymentAmountFieldEdit
e2e_shot payment
e2e_type 50
e2e_shot amount-typed
e2e_key Return
e2e_wait_for page receipt 30
e2e_wait_for focus receiptPrintButton
e2e_shot receipt

# Tab to New sale, Space: back to the sales page with the sale's tab emptied.
e2e_key Tab
e2e_wait_for focus receiptNewSaleButton
e2e_shot new-sale-focused
e2e_key space
e2e_wait_for page pos
e2e_wait_for cart "1 0 0"
e2e_shot next-sale

echo "sale road journey: passed"
