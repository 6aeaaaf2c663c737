#pragma once

#include <QMainWindow>

namespace talvora {

// The program's one top-level window. It stays hidden until the application
// module hands over a root that can draw its first frame.
class HostWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;
    static constexpr int kOriginX = 10;
    static constexpr int kOriginY = 10;

    explicit HostWindow(QWidget* parent = nullptr);

    // Takes ownership of the root and shows the window.
    void showRoot(QWidget* root);
    // Another start of the program wants this window: out of the taskbar, on top, active.
    // Nothing while start-up has not shown it yet.
    void bringToFront();

#ifdef Q_OS_WIN
protected:
    // The host's own handling of colour and DPI changes (win/win_host.h).
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif
};

} // namespace talvora
