/*
 * Paints the window's pictures with QPainter on transparent pixmaps: two scene pictures, a
 * link-state picture, a logo, and a window icon made from the logo. Each public function gets its
 * pixmap from Blank, turns on antialiasing and places every shape as a fraction of the requested
 * width and height, so one drawing fits any size. DrawWaves and DrawMast are shared strokes.
 * DrawWaves leaves the brush cleared, so a caller that fills afterwards must set a brush again.
 */
#include "station/ui/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

QPixmap Blank(int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Draws count concentric arcs of radius step·i, each spanning 30 to 150 degrees (Qt counts in
// sixteenths of a degree), so they open upward. Alpha drops 40 per ring: three rings get 160, 120
// and 80, and a fifth ring would get 0.
void DrawWaves(QPainter& p, QPointF centre, int count, double step, QColor colour) {
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= count; ++i) {
        colour.setAlpha(200 - i * 40);
        p.setPen(QPen(colour, 2.5));
        const double r = step * i;
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 30 * 16, 120 * 16);
    }
}

// An A-shaped mast: two legs from the top, and six rungs whose half-width grows with their
// distance from the top, so each rung ends on the legs. The dot at the top leaves the brush red.
void DrawMast(QPainter& p, double x, double top, double bottom, double halfWidth) {
    p.setPen(QPen(QColor(70, 80, 95), 2));
    p.drawLine(QPointF(x, top), QPointF(x - halfWidth, bottom));
    p.drawLine(QPointF(x, top), QPointF(x + halfWidth, bottom));
    const int rungs = 6;
    for (int i = 1; i <= rungs; ++i) {
        const double t = static_cast<double>(i) / rungs;
        const double y = top + (bottom - top) * t;
        p.drawLine(QPointF(x - halfWidth * t, y), QPointF(x + halfWidth * t, y));
    }
    p.setBrush(QColor(200, 40, 40));
    p.drawEllipse(QPointF(x, top), 4, 4);
}

}  // namespace

QPixmap DrawRemoteArtwork(int width, int height) {
    QPixmap pixmap = Blank(width, height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(214, 230, 245));
    sky.setColorAt(1, QColor(240, 244, 248));
    p.fillRect(pixmap.rect(), sky);
    QPainterPath hills;
    hills.moveTo(0, height);
    // A cubic curve from the bottom-left corner to 78% of the height at the right edge, closed
    // along the bottom, so fillPath fills the area below it.
    hills.cubicTo(width * 0.3, height * 0.72, width * 0.6, height * 0.95, width, height * 0.78);
    hills.lineTo(width, height);
    p.fillPath(hills, QColor(190, 212, 190));
    // For 200×100 the mast stands at x 144, from y 32 to 90, with legs 12 wide on each side; the
    // wave radii are 8.5, 17 and 25.5.
    const double x = width * 0.72;
    DrawMast(p, x, height * 0.32, height * 0.9, width * 0.06);
    DrawWaves(p, QPointF(x, height * 0.32), 3, height * 0.085, QColor(40, 90, 160));
    return pixmap;
}

QPixmap DrawThisArtwork(int width, int height) {
    QPixmap pixmap = Blank(width, height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, height);
    back.setColorAt(0, QColor(236, 238, 232));
    back.setColorAt(1, QColor(222, 226, 218));
    p.fillRect(pixmap.rect(), back);
    // A desk radio: body, dial, speaker grille and antenna.
    const QRectF body(width * 0.6, height * 0.35, width * 0.34, height * 0.5);
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(QColor(90, 98, 110));
    p.drawRoundedRect(body, 6, 6);
    p.setBrush(QColor(250, 200, 80));
    // The dial is inset 8 px from the body's top-left corner and is 45% of its width and 30% of
    // its height.
    p.drawRect(QRectF(body.left() + 8, body.top() + 8, body.width() * 0.45, body.height() * 0.3));
    p.setPen(QPen(QColor(200, 200, 200), 1));
    // Four grille lines at 55, 65, 75 and 85% of the body's height, spanning its left half.
    for (int i = 0; i < 4; ++i) {
        const double y = body.top() + body.height() * (0.55 + 0.1 * i);
        p.drawLine(QPointF(body.left() + 8, y), QPointF(body.left() + body.width() * 0.5, y));
    }
    p.setBrush(QColor(40, 40, 40));
    p.drawEllipse(QPointF(body.right() - body.width() * 0.22, body.center().y()), 9, 9);
    p.setPen(QPen(QColor(70, 70, 70), 2));
    // The antenna runs from near the body's top-right corner to 20% of the picture's height; the
    // two wave rings centre on its tip.
    p.drawLine(QPointF(body.right() - 10, body.top()), QPointF(body.right() + 2, height * 0.2));
    DrawWaves(p, QPointF(body.right() + 2, height * 0.2), 2, height * 0.08, QColor(40, 120, 60));
    return pixmap;
}

QPixmap DrawLinkPicture(bool up, int width, int height) {
    QPixmap pixmap = Blank(width, height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = up ? QColor(30, 150, 60) : QColor(170, 170, 170);
    const double r = height * 0.32;
    // The end dots have a radius of 32% of the height and sit 2 px inside the edges. At 120×40:
    // radius 12.8, centres at x 14.8 and 105.2.
    const QPointF left(r + 2, height / 2.0), right(width - r - 2, height / 2.0);
    p.setPen(QPen(colour, 3, up ? Qt::SolidLine : Qt::DashLine));
    p.drawLine(left, right);
    // The dots are drawn without a pen, so their size is exactly r and their colour matches the
    // line.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(left, r, r);
    p.drawEllipse(right, r, r);
    // A down link also gets a red cross, 10 px across, midway between the dots.
    if (!up) {
        p.setPen(QPen(QColor(190, 40, 40), 3));
        const QPointF c((left.x() + right.x()) / 2, height / 2.0);
        p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
        p.drawLine(c + QPointF(-5, 5), c + QPointF(5, -5));
    }
    return pixmap;
}

QPixmap DrawLogo(int variant, int width, int height) {
    QPixmap pixmap = Blank(width, height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Variant 1 is blue; any other value is red.
    const QColor colour = variant == 1 ? QColor(30, 80, 150) : QColor(200, 60, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // A centred rounded square, 90% of the shorter side, with a corner radius of 20% of its size.
    // At 32×32 the size is 28.8 at an offset of 1.6.
    const double size = std::min(width, height) * 0.9;
    const QRectF square((width - size) / 2, (height - size) / 2, size, size);
    p.drawRoundedRect(square, size * 0.2, size * 0.2);
    // White waves and a white dot share one centre, 20% of the size above the square's bottom.
    DrawWaves(p, QPointF(square.center().x(), square.bottom() - size * 0.2), 3, size * 0.22,
              QColor(255, 255, 255));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(square.center().x(), square.bottom() - size * 0.2), size * 0.06, size * 0.06);
    return pixmap;
}

QIcon DrawWindowIcon() {
    QIcon icon;
    // Adds the logo at 16, 32 and 64 px; QIcon picks the closest size for each use.
    for (int size : {16, 32, 64}) icon.addPixmap(DrawLogo(1, size, size));
    return icon;
}
