#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace pivotrix {

// The dials of the Antenna window, drawn with antialiased vectors at any size and
// device pixel ratio. Without a reading they show their face alone: no needle is ever
// left standing at a stale angle.

// A compass rose, north up, with a needle for the azimuth.
class CompassRose : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb NeedleColour = 0xffc81e1e; // the needle's pointing end
    static constexpr QRgb PastFullTurnColour = 0xffe08c00;
    static constexpr QRgb TargetColour = 0xff1e64c8;

    explicit CompassRose(QWidget *parent = nullptr);

    // pastFullTurn: the raw reading is above 360, on the second lap of the rotator.
    void setAzimuth(std::optional<double> degrees, bool pastFullTurn, std::optional<double> target);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<double> m_azimuth;
    bool m_pastFullTurn = false;
    std::optional<double> m_target;
};

// A quarter arc from the horizon up to the zenith with a needle for the elevation.
class ElevationArc : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb NeedleColour = CompassRose::NeedleColour;

    explicit ElevationArc(QWidget *parent = nullptr);

    void setElevation(std::optional<double> degrees, std::optional<double> target);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<double> m_elevation;
    std::optional<double> m_target;
};

} // namespace pivotrix
