#pragma once

#include <QColor>
#include <QIcon>

namespace talvora {

class AppThemeController;

// Icons are drawn from the Material Icons font by codepoint.
namespace AppIcons {

enum Glyph : char16_t {
    LightMode = 0xe518,
    DarkMode = 0xe51c,
    Translate = 0xe8e2,
    Logout = 0xe9ba,
    Refresh = 0xe5d5,
    Sync = 0xe627,
    SyncProblem = 0xe629,
    SystemUpdate = 0xe62a,
    Close = 0xe5cd,
    Delete = 0xe872,
    DeleteOutline = 0xe92e,
    Add = 0xe145,
    Remove = 0xe15b,
    Search = 0xe8b6,
    QrCodeScanner = 0xf206,
    Person = 0xe7fd,
    PersonAdd = 0xe7fe,
    PersonRemove = 0xef66,
    ReceiptLong = 0xef6e,
    Print = 0xe8ad,
    Undo = 0xe166,
    PointOfSale = 0xf17e,
    Store = 0xe8d1,
    Login = 0xea77,
    Payments = 0xef63,
    CreditCard = 0xe870,
    AssignmentReturn = 0xe860,
    ArrowBack = 0xe5c4,
    ArrowForward = 0xe5c8,
    CloudOff = 0xe2c1,
    CloudUpload = 0xe2c3,
    CloudDone = 0xe2bf,
    CheckCircle = 0xe86c,
    ErrorOutline = 0xe001,
    WarningAmber = 0xf083,
    ShoppingCart = 0xe8cc,
    RemoveShoppingCart = 0xe928,
    LocalOffer = 0xe54e,
    History = 0xe889,
    Visibility = 0xe8f4,
    VisibilityOff = 0xe8f5,
    Dns = 0xe875,
    Lock = 0xe897,
    CalendarToday = 0xe935,
    Inventory = 0xe1a1,
    LockOpen = 0xe898,
    PlayArrow = 0xe037,
    ExitToApp = 0xe879,
    Percent = 0xeb58,
    Check = 0xe5ca,
    CallSplit = 0xe0b6,
    Wallet = 0xe850,
};

// The family name of the bundled icon font.
QString fontFamily();

// The glyph drawn in `color`, `pixelSize` logical pixels square, sharp on high-DPI screens.
QIcon icon(Glyph glyph, const QColor& color, int pixelSize = 20);

// A progress circle (a three-quarter arc) turned by `angle` degrees, for buttons whose icon
// turns into a spinner while they work. Disabled, it keeps its full colour.
QIcon spinner(int angle, const QColor& color, int pixelSize = 18, int stroke = 2);

// The colour of destructive actions (removing a cart line, clearing the cart,
// removing the sale's customer): the current theme's error colour.
QColor destructive(const AppThemeController& theme);

} // namespace AppIcons

} // namespace talvora
