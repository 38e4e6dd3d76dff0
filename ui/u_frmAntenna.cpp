#include "ui/u_frmAntenna.h"

#include "ui/errorguard.h"
#include "ui_u_frmAntenna.h"

#include <QKeyEvent>

#include <chrono>
#include <cmath>
#include <utility>

using namespace pivotrix;

namespace {

constexpr std::chrono::seconds AgeRefresh{1};
const QString Unknown = QStringLiteral("---");

// Whole degrees as the controller mostly gives them; a finer reading keeps one decimal.
QString degreesText(double degrees)
{
    const bool whole = std::abs(degrees - std::round(degrees)) < 0.05;
    return QString::number(degrees, 'f', whole ? 0 : 1) + u'\u00B0';
}

QString ageText(std::chrono::seconds age)
{
    const qint64 s = std::max<qint64>(0, age.count());
    if (s < 120)
        return QStringLiteral("%1 s ago").arg(s);
    if (s < 2 * 3600)
        return QStringLiteral("%1 min ago").arg(s / 60);
    return QStringLiteral("%1 h ago").arg(s / 3600);
}

// The value's label reads out with its caption, so a screen reader says what it is.
void setValue(QLabel *caption, QLabel *value, const QString &text)
{
    value->setText(text);
    value->setAccessibleName(caption->text() + u' ' + text);
}

} // namespace

TfrmAntenna::TfrmAntenna(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TfrmAntenna>())
    , m_now([] { return Clock::now(); })
{
    ui->setupUi(this);
    // The values take one width whatever they say, the widest state of both axes, so
    // that the dials beside them keep their size as the values change.
    const int widest =
        fontMetrics().horizontalAdvance(QStringLiteral("AZ SLOW_START_CCW, EL SLOW_START_DOWN"));
    for (QLabel *value :
         {ui->lblAzimuth, ui->lblElevation, ui->lblState, ui->lblTarget, ui->lblAge}) {
        value->setSizePolicy(QSizePolicy::Ignored, value->sizePolicy().verticalPolicy());
        value->setMinimumWidth(widest);
    }
    // The target comes and goes with a turn: its row keeps its place meanwhile.
    for (QLabel *row : {ui->lblTargetCaption, ui->lblTarget}) {
        QSizePolicy policy = row->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        row->setSizePolicy(policy);
    }
    // The timer is no control of the layout: its tick is bound here.
    m_ageTimer.setInterval(AgeRefresh);
    connect(&m_ageTimer, &QTimer::timeout, this, &TfrmAntenna::AgeTimerTick);
    clearPosition();
}

TfrmAntenna::~TfrmAntenna() = default;

void TfrmAntenna::setClock(std::function<Clock::time_point()> now)
{
    m_now = std::move(now);
    showAge();
}

void TfrmAntenna::showPosition(const Position &position)
{
    m_position = position;
    // A hidden window takes its values as it is shown: the dump and a tracker's polls
    // bring readings several times a second, all night, often with the window closed.
    m_valuesBehind = !isVisible();
    if (!m_valuesBehind)
        showValues();
}

void TfrmAntenna::setVisible(bool visible)
{
    // Before the window is laid out and painted, so that its first paint is current.
    if (visible && std::exchange(m_valuesBehind, false))
        showValues();
    QWidget::setVisible(visible);
}

void TfrmAntenna::showValues()
{
    const Position &p = m_position;

    QString azimuth = Unknown;
    if (p.azimuth) {
        azimuth = degreesText(*p.azimuth);
        if (p.pastFullTurn && p.rawAzimuth)
            azimuth += QStringLiteral(" (raw %1)").arg(degreesText(*p.rawAzimuth));
    }
    setValue(ui->lblAzimuthCaption, ui->lblAzimuth, azimuth);
    setValue(ui->lblElevationCaption, ui->lblElevation,
             p.elevation ? degreesText(*p.elevation) : Unknown);

    QStringList states;
    if (!p.state.isEmpty())
        states << (p.elevationState.isEmpty() ? p.state : QStringLiteral("AZ ") + p.state);
    if (!p.elevationState.isEmpty())
        states << QStringLiteral("EL ") + p.elevationState;
    setValue(ui->lblStateCaption, ui->lblState,
             states.isEmpty() ? Unknown : states.join(QStringLiteral(", ")));

    QStringList targets;
    if (p.target)
        targets << (p.elevationTarget ? QStringLiteral("AZ ") : QString()) + degreesText(*p.target);
    if (p.elevationTarget)
        targets << QStringLiteral("EL ") + degreesText(*p.elevationTarget);
    setValue(ui->lblTargetCaption, ui->lblTarget, targets.join(QStringLiteral(", ")));
    // A target is shown only while the antenna turns to one.
    ui->lblTargetCaption->setVisible(!targets.isEmpty());
    ui->lblTarget->setVisible(!targets.isEmpty());

    ui->Compass->setAzimuth(p.azimuth, p.pastFullTurn, p.target);
    ui->Compass->setAccessibleDescription(ui->lblAzimuth->text());
    ui->ElevationDial->setElevation(p.elevation, p.elevationTarget);
    ui->ElevationDial->setAccessibleDescription(ui->lblElevation->text());
    // The arc only for a controller that has told an elevation.
    ui->ElevationDial->setVisible(p.elevation.has_value());

    showAge();
    followAge();
    showWhy();
}

void TfrmAntenna::clearPosition()
{
    showPosition(Position());
}

void TfrmAntenna::showWhyUnknown(const QString &why)
{
    m_whyUnknown = why;
    showWhy();
}

void TfrmAntenna::showWhy()
{
    const bool shown = !m_position.hasReading() && !m_whyUnknown.isEmpty();
    ui->lblWhy->setText(shown ? m_whyUnknown : QString());
    ui->lblWhy->setVisible(shown);
}

void TfrmAntenna::showSharing(bool on, const QString &where, int clients)
{
    QString text = QStringLiteral("Share on ") + where;
    if (on && clients > 0)
        text += clients == 1 ? QStringLiteral(" (1 program)")
                             : QStringLiteral(" (%1 programs)").arg(clients);
    ui->chkShare->setText(text);
    ui->chkShare->setChecked(on);
}

void TfrmAntenna::showAge()
{
    const QString text =
        m_position.hasReading()
            ? ageText(std::chrono::duration_cast<std::chrono::seconds>(m_now() - m_position.readAt))
            : Unknown;
    if (text != ui->lblAge->text())
        setValue(ui->lblAgeCaption, ui->lblAge, text);
}

void TfrmAntenna::followAge()
{
    const bool wanted = isVisible() && m_position.hasReading();
    if (wanted && !m_ageTimer.isActive())
        m_ageTimer.start();
    else if (!wanted)
        m_ageTimer.stop();
}

void TfrmAntenna::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    showAge();
    followAge();
}

void TfrmAntenna::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    followAge();
}

void TfrmAntenna::keyPressEvent(QKeyEvent *event)
{
    // Esc is Stop: the one key to reach for while the antenna turns the wrong way.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        btnStopClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmAntenna::btnStopClick()
{
    guarded([this] { emit stopRequested(); });
}

void TfrmAntenna::btnReadClick()
{
    guarded([this] { emit readRequested(); });
}

void TfrmAntenna::chkShareClick(bool checked)
{
    // The box shows what is, not what was asked: as it was when the request failed.
    if (!guarded([this, checked] { emit shareRequested(checked); }))
        ui->chkShare->setChecked(!checked);
}

void TfrmAntenna::AgeTimerTick()
{
    guarded([this] { showAge(); });
}
