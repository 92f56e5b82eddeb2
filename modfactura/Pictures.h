#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures, drawn here so that no picture file has to ship.
class Pictures {
public:
    // "F2: Grabar": a diskette, 42 x 33.
    static QPixmap saveGlyph();
    // "Esc: Cancelar": a red cross in a circle, 46 x 32.
    static QPixmap cancelGlyph();
    // The application's icon: an invoice sheet with a calendar, 32 x 32.
    static QIcon applicationIcon();
};
