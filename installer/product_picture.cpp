// The product picture: a radio mast with its waves, drawn so that no image file is needed.
#include <QPainter>
#include <QPixmap>

#include "installer/install_form.h"

QPixmap DrawProductPicture(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(QColor(0, 0, 128));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The picture is designed on a 48-unit grid, so s scales it: size 96 gives s = 2, and the
    // mast's top at (24, 14) lands at (48, 28).
    const double s = size / 48.0;
    p.setPen(QPen(QColor(255, 255, 255), 2.5 * s));
    p.drawLine(QPointF(24 * s, 14 * s), QPointF(14 * s, 42 * s));
    p.drawLine(QPointF(24 * s, 14 * s), QPointF(34 * s, 42 * s));
    p.drawLine(QPointF(18 * s, 31 * s), QPointF(30 * s, 31 * s));
    p.setPen(QPen(QColor(255, 200, 0), 2.0 * s));
    for (int ring = 1; ring <= 2; ++ring) {
        // The rings have radii of 5 and 10 units around (24, 12). Qt angles are in sixteenths of a
        // degree, so each arc runs from 30° through 120°, above the mast's top.
        const double r = 5.0 * ring * s;
        const QRectF box(24 * s - r, 12 * s - r, 2 * r, 2 * r);
        p.drawArc(box, 30 * 16, 120 * 16);
    }
    p.setBrush(QColor(255, 60, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(24 * s, 13 * s), 2.5 * s, 2.5 * s);
    return pixmap;
}
