/*
 * Paints two antenna dials, a compass face for azimuth and a quarter circle for elevation. The
 * setters store the reading and the target and request a repaint only when something differs; the
 * paint code then draws from that stored state alone. Without a reading, just the empty face
 * appears. All measures are fractions of a radius taken from the widget's shorter side, so the
 * dials scale with the window.
 */
#include "ui/antennadials.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace pivotrix {
namespace {

constexpr int SmallestDial = 120;

// The pen for lines that scale with the dial, never thinner than a device pixel.
QPen scaledPen(const QColor &colour, qreal width)
{
    QPen pen(colour, std::max<qreal>(1, width));
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

QFont letterFont(const QFont &like, qreal pixels)
{
    QFont f = like;
    // Small dials keep readable letters: at a radius of 40, 0.15 of it would be 6 pixels, and 8
    // are used.
    f.setPixelSize(std::max(8, int(std::lround(pixels))));
    f.setBold(true);
    return f;
}

} // namespace

CompassRose::CompassRose(QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CompassRose::setAzimuth(std::optional<double> degrees, bool pastFullTurn,
                             std::optional<double> target)
{
    if (degrees == m_azimuth && pastFullTurn == m_pastFullTurn && target == m_target)
        return;
    m_azimuth = degrees;
    // Without a reading the lap mark and the target are dropped as well, so neither can reappear
    // from an old call.
    m_pastFullTurn = degrees && pastFullTurn;
    m_target = degrees ? target : std::nullopt;
    update();
}

QSize CompassRose::sizeHint() const
{
    return {220, 220};
}

QSize CompassRose::minimumSizeHint() const
{
    return {SmallestDial, SmallestDial};
}

void CompassRose::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Room outside the face for the ring that marks the second lap.
    const qreal r = std::min(width(), height()) / 2.0 * 0.86;
    p.translate(width() / 2.0, height() / 2.0);
    const QColor ink = palette().color(QPalette::WindowText);

    p.setPen(scaledPen(ink, r / 60));
    p.setBrush(palette().color(QPalette::Base));
    p.drawEllipse(QPointF(), r, r);
    for (int deg = 0; deg < 360; deg += 10) {
        const qreal len = deg % 90 == 0 ? r * 0.12 : deg % 30 == 0 ? r * 0.08 : r * 0.04;
        p.save();
        // Positive angles turn clockwise on screen, so a line drawn at the top lands on its
        // compass bearing.
        p.rotate(deg);
        p.drawLine(QPointF(0, -r), QPointF(0, -r + len));
        p.restore();
    }
    p.setFont(letterFont(font(), r * 0.15));
    const QString names[] = {QStringLiteral("N"), QStringLiteral("E"), QStringLiteral("S"),
                             QStringLiteral("W")};
    for (int i = 0; i < 4; ++i) {
        // Letters are placed by sine and cosine instead of turning the painter, which keeps them
        // upright. For i = 1 the angle is 90 degrees and E lands at the right.
        const qreal a = qDegreesToRadians(90.0 * i);
        const QPointF at(std::sin(a) * r * 0.72, -std::cos(a) * r * 0.72);
        p.drawText(QRectF(at.x() - r * 0.15, at.y() - r * 0.15, r * 0.3, r * 0.3), Qt::AlignCenter,
                   names[i]);
    }
    if (!m_azimuth)
        return;

    if (m_pastFullTurn) {
        const QColor amber(PastFullTurnColour);
        p.setPen(scaledPen(amber, r * 0.05));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(), r * 1.08, r * 1.08);
        p.setFont(letterFont(font(), r * 0.12));
        p.drawText(QRectF(-r * 0.4, r * 0.32, r * 0.8, r * 0.2), Qt::AlignCenter,
                   QStringLiteral("+360\u00B0"));
    }
    if (m_target) {
        p.save();
        p.rotate(*m_target);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(TargetColour));
        // The triangle straddles the rim with its tip inwards at 0.9 of the radius, clear of the
        // needle, which ends at 0.86.
        p.drawPolygon(QPolygonF{QPointF(0, -r * 0.9), QPointF(r * 0.07, -r * 1.06),
                                QPointF(-r * 0.07, -r * 1.06)});
        p.restore();
    }
    const qreal half = r * 0.07;
    p.save();
    // An azimuth of 450 points the same way as 90; only the ring and its caption tell the laps
    // apart.
    p.rotate(*m_azimuth);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(NeedleColour));
    p.drawPolygon(QPolygonF{QPointF(0, -r * 0.86), QPointF(half, 0), QPointF(-half, 0)});
    p.setBrush(palette().color(QPalette::Mid));
    p.drawPolygon(QPolygonF{QPointF(0, r * 0.3), QPointF(half, 0), QPointF(-half, 0)});
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(), r * 0.04, r * 0.04);
}

ElevationArc::ElevationArc(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElevationArc::setElevation(std::optional<double> degrees, std::optional<double> target)
{
    if (degrees == m_elevation && target == m_target)
        return;
    m_elevation = degrees;
    m_target = degrees ? target : std::nullopt;
    update();
}

QSize ElevationArc::sizeHint() const
{
    return {120, 120};
}

QSize ElevationArc::minimumSizeHint() const
{
    return {80, 80};
}

void ElevationArc::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal margin = std::min(width(), height()) * 0.08 + 2;
    const qreal r = std::min(width(), height()) - 2 * margin;
    // The margins use up the whole dial when the shorter side is 4 pixels or less.
    if (r <= 0)
        return;
    // The antenna's pivot at the lower left, the horizon to the right, the zenith up.
    p.translate(margin, height() - margin);
    const QColor ink = palette().color(QPalette::WindowText);

    p.setPen(scaledPen(ink, r / 60));
    p.setBrush(palette().color(QPalette::Base));
    QPainterPath quarter;
    quarter.moveTo(0, 0);
    // Arc angles run counter-clockwise from the right, so 0 to 90 sweeps from horizon to zenith.
    quarter.arcTo(QRectF(-r, -r, 2 * r, 2 * r), 0, 90);
    quarter.closeSubpath();
    p.drawPath(quarter);
    for (int deg = 15; deg < 90; deg += 15) {
        const qreal a = qDegreesToRadians(double(deg));
        const qreal len = deg % 45 == 0 ? r * 0.1 : r * 0.05;
        // The sine is negated because y grows downwards.
        const QPointF dir(std::cos(a), -std::sin(a));
        p.drawLine(dir * r, dir * (r - len));
    }
    if (!m_elevation)
        return;

    const auto towards = [r](double deg, qreal length) {
        // Values outside the quarter stop at its edge: 95 is drawn as 90 and -3 as 0.
        const qreal a = qDegreesToRadians(std::clamp(deg, 0.0, 90.0));
        return QPointF(std::cos(a), -std::sin(a)) * r * length;
    };
    if (m_target) {
        p.setPen(scaledPen(QColor(CompassRose::TargetColour), r * 0.05));
        // The mark starts at 0.88, just beyond the needle's end at 0.86, so it stays visible when
        // the target is reached.
        p.drawLine(towards(*m_target, 0.88), towards(*m_target, 1.0));
    }
    p.setPen(scaledPen(QColor(NeedleColour), r * 0.06));
    p.drawLine(QPointF(), towards(*m_elevation, 0.86));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(), r * 0.04, r * 0.04);
}

} // namespace pivotrix
