// Saves the whole screen of the X display named by DISPLAY as a PNG:
//   talvora-x-grab out.png
// What a person at that display would see, windows and all.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: talvora-x-grab OUT.png\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "talvora-x-grab: no screen\n");
        return 1;
    }
    // Window 0 is the root window: the whole screen.
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "talvora-x-grab: cannot grab or save the screen\n");
        return 1;
    }
    return 0;
}
