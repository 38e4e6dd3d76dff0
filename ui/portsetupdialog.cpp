#include "ui/portsetupdialog.h"

#include "link/seriallink.h"
#include "ui_portsetupdialog.h"

#include <QPushButton>
#include <QSerialPortInfo>

namespace pivotrix {
namespace {

void fill(QComboBox *box, const QStringList &items, const QString &current)
{
    box->addItems(items);
    box->setCurrentIndex(qMax(0, items.indexOf(current)));
}

QStringList knownPorts()
{
    QStringList ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports << info.portName();
    ports.sort();
    ports.removeDuplicates();
    return ports;
}

} // namespace

PortSetupDialog::PortSetupDialog(const QString &device, const LineSettings &settings,
                                 QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::PortSetupDialog>())
{
    m_ui->setupUi(this);
    m_ui->buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    m_ui->buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));

    m_ui->cbPort->addItems(knownPorts());
    m_ui->cbPort->setCurrentText(device);
    const LineTexts t = toTexts(settings);
    fill(m_ui->cbBaudRate, lineTexts::baudRates(), t.baudRate);
    fill(m_ui->cbDataBits, lineTexts::dataBits(), t.dataBits);
    fill(m_ui->cbStopBits, lineTexts::stopBits(), t.stopBits);
    fill(m_ui->cbParity, lineTexts::parities(), t.parity);
    fill(m_ui->cbFlowControl, lineTexts::flowControls(), t.flowControl);
}

PortSetupDialog::~PortSetupDialog() = default;

QString PortSetupDialog::device() const
{
    return m_ui->cbPort->currentText();
}

LineSettings PortSetupDialog::settings() const
{
    LineTexts t;
    t.baudRate = m_ui->cbBaudRate->currentText();
    t.dataBits = m_ui->cbDataBits->currentText();
    t.stopBits = m_ui->cbStopBits->currentText();
    t.parity = m_ui->cbParity->currentText();
    t.flowControl = m_ui->cbFlowControl->currentText();
    return fromTexts(t);
}

bool runPortSetup(SerialLink &link, QWidget *parent)
{
    PortSetupDialog dialog(link.device(), link.lineSettings(), parent);
    if (parent) {
        // Centred by the size it is shown at, which its layout gives it only now; its
        // frame is not known before it is shown, so the main window's stands in for it.
        dialog.ensurePolished();
        dialog.layout()->activate();
        QRect frame(QPoint(), dialog.size() + parent->frameGeometry().size() - parent->size());
        frame.moveCenter(parent->frameGeometry().center());
        dialog.move(frame.topLeft());
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    link.setActive(false);
    link.setDevice(dialog.device());
    link.setLineSettings(dialog.settings());
    return true;
}

} // namespace pivotrix
