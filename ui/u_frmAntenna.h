#pragma once

#include "link/positionreader.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TfrmAntenna;
}

// Where the antenna points at a glance: a compass needle for the azimuth, a quarter arc
// for the elevation, the numbers and the controller's state beside them, and how old
// the reading is. It shows what it is given and sends nothing itself: Stop (also Esc)
// and Read only ask for their commands to be sent; Share only asks for sharing to start
// or stop.
class TfrmAntenna : public QWidget
{
    Q_OBJECT
public:
    using Clock = pivotrix::Position::Clock;

    explicit TfrmAntenna(QWidget *parent = nullptr);
    ~TfrmAntenna() override;

    // The time source for the reading's age; the tests give their own.
    void setClock(std::function<Clock::time_point()> now);
    void setVisible(bool visible) override;

public slots:
    void showPosition(const pivotrix::Position &position);
    // Nothing is known (the port closed): "---" everywhere, no needle.
    void clearPosition();
    // Why nothing is known while there is no reading (the port is closed, the device is
    // away, nothing read yet): shown under the "---".
    void showWhyUnknown(const QString &why);
    // Whether tracking programs can steer the controller, where ("port 4533" on the
    // loopback address, "0.0.0.0:4533" on another), and how many are connected.
    void showSharing(bool on, const QString &where, int clients);

signals:
    // The operator asked to stop all rotation (Stop, or Esc in the window).
    void stopRequested();
    // The operator asked for the position to be read (Read).
    void readRequested();
    // The operator ticked or unticked Share. A handler that throws leaves the box as
    // it was.
    void shareRequested(bool on);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void btnStopClick();
    void btnReadClick();
    void chkShareClick(bool checked);
    void AgeTimerTick();

private:
    void showValues();
    void showAge();
    void followAge();
    void showWhy();

    std::unique_ptr<Ui::TfrmAntenna> ui;
    pivotrix::Position m_position;
    std::function<Clock::time_point()> m_now;
    QTimer m_ageTimer; // runs only while the window is shown and has a reading
    QString m_whyUnknown;
    bool m_valuesBehind = false; // a reading came while hidden: the values show it once shown
};
