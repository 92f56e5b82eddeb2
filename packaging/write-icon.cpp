// Writes the application's icon, as the program draws it, to a PNG file for
// the desktop: write-icon OUTPUT.png SIZE
#include <Pictures.h>

#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: write-icon OUTPUT.png SIZE\n");
        return 2;
    }
    // Pictures need a GUI application, not a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int size = std::atoi(argv[2]);
    const QPixmap pixmap = Pictures::applicationIcon().pixmap(size, size);
    if (pixmap.width() != size || pixmap.height() != size || !pixmap.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "write-icon: could not write a %dx%d icon to %s\n", size, size, argv[1]);
        return 1;
    }
    return 0;
}
