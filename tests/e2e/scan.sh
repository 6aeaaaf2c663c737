#!/usr/bin/env bash
# A scanner at the till, in a real X server: after sign-in and a new session, F4 puts the
# focus in the barcode field and a code typed at scanner speed (10 ms a key, no Enter)
# lands in the current sale's cart; the same code from a scanner on an Arabic or Persian
# keyboard layout (Arabic-Indic and Eastern Arabic-Indic digits) does too. No mouse at any step.

source "$(dirname "$0")/lib.sh"
e2e_need_keyring "$@"
e2e_start_x
e2e_start_server
e2e_start_app

# The same digits in another script: $2 is the script's zero, as a character.
digits_in() {
  local out="" i zero
  zero=$(printf '%d' "'$2")
  for ((i = 0; i < ${#1}; i++)); do
    out+=$(printf "\\U$(printf '%08x' $((zero + ${1:i:1})))")
  done
  echo "$out"
}

e2e_sign_in_and_open_session

# The catalog must be in before a code can be found locally; the server is asked anyway.
e2e_key F4
e2e_wait_for focus barcodeField
code=$(e2e_ean13 1)
e2e_type "$code"
e2e_wait_for cart "1 1 1"
e2e_wait_for focus barcodeField
e2e_shot scanned-latin-digits

# A scanner set to an Arabic layout: the X server's keyboard becomes Arabic with Eastern
# Arabic numerals, so the digit keys themselves type ٠-٩ (real key codes, no remapping).
setxkbmap -display "$DISPLAY" 'ara(digits)' || e2e_fail "no Arabic keyboard layout"
e2e_type "$(digits_in "$code" ٠)"
e2e_wait_for cart "1 1 2"
e2e_wait_for focus barcodeField
e2e_shot scanned-arabic-indic-digits

# And a Persian layout, whose digit keys type ۰-۹.
setxkbmap -display "$DISPLAY" ir || e2e_fail "no Persian keyboard layout"
e2e_type "$(digits_in "$code" ۰)"
e2e_wait_for cart "1 1 3"
e2e_shot scanned-eastern-arabic-indic-digits

echo "scan journey: passed"
