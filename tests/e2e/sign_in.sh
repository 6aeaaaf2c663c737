#!/usr/bin/env bash
# A cashier at the keyboard of a freshly started till, in a real X server: the first
# keystrokes land in the user name; the links of the sign-in page show their whole text
# in Arabic and English; signing in (server address included), then opening a session,
# all by keyboard alone.

source "$(dirname "$0")/lib.sh"
e2e_need_keyring "$@"
e2e_start_x
e2e_start_server
e2e_start_app

# Typed at once, with no click: the page must already have put the focus in the field.
e2e_type cashier
e2e_wait_line "page login"
[ "$(grep -m 1 '^focus ' "$E2E_TRACE")" = "focus loginUserEdit" ] ||
  e2e_fail "the first focus went to '$(grep -m 1 '^focus ' "$E2E_TRACE")', not the user name"
e2e_wait_for focus loginUserEdit
e2e_check_fit login ar loginForgotLink loginRegisterLink loginServerToggle
e2e_shot sign-in-arabic-typed

# Back to the language switch, to English, and on to the password.
e2e_key shift+Tab
e2e_wait_for focus langToggleButton
e2e_key space
e2e_wait_line "layout login en"
e2e_check_fit login en loginForgotLink loginRegisterLink loginServerToggle
e2e_shot sign-in-english
e2e_key Tab
e2e_wait_for focus loginUserEdit
e2e_key Tab
e2e_wait_for focus loginPasswordEdit
e2e_type cashier

# The demo server of this test listens on its own port: open "Server URL" and type it.
e2e_key Tab
e2e_wait_for focus loginServerToggle
e2e_key space
e2e_key Tab
e2e_wait_for focus loginServerEdit
e2e_key ctrl+a
e2e_type "$E2E_SERVER_URL"
e2e_shot sign-in-filled
e2e_key Return

# The sessions page opens with the focus on "New session".
e2e_wait_for page sessions
e2e_wait_for focus newSessionButton
e2e_shot sessions

# A new session from the keyboard: the dialog opens on the opening balance.
e2e_key space
e2e_activate_window_named '^Open new session$'
e2e_wait_for focus newSessionBalance
e2e_key ctrl+a
e2e_type 150.5
e2e_shot new-session-dialog
e2e_key Return
e2e_wait_for page pos
e2e_shot sales-page

echo "sign-in journey: passed"
