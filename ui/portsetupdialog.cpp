#include "ui/portsetupdialog.h"

#include "link/seriallink.h"
#include "ui_portsetupdialog.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTreeView>

namespace pivotrix {
namespace {

enum Column { NameColumn, DetailsColumn };

void fill(QComboBox *box, const QStringList &items, const QString &current)
{
    box->addItems(items);
    box->setCurrentIndex(qMax(0, items.indexOf(current)));
}

int rowOf(const QStandardItemModel *model, const QString &name, int from = 0)
{
    for (int row = from; row < model->rowCount(); ++row) {
        if (model->item(row, NameColumn)->text() == name)
            return row;
    }
    return -1;
}

} // namespace

PortSetupDialog::PortSetupDialog(const QString &device, const LineSettings &settings,
                                 QWidget *parent, PortSources sources)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::PortSetupDialog>())
    , m_ports(new QStandardItemModel(0, 2, this))
    , m_sources(std::move(sources))
    , m_watch(m_sources)
{
    m_ui->setupUi(this);
    m_ui->buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    m_ui->buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));

    // The field shows the bare name (what goes into Device); the list beside each name
    // what the system knows of it, dimmed.
    QComboBox *port = m_ui->cbPort;
    auto *view = new QTreeView(port);
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->setAllColumnsShowFocus(true);
    view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->header()->setStretchLastSection(false);
    port->setModel(m_ports);
    port->setView(view);
    port->setModelColumn(NameColumn);
    // The list is the system's: a typed name is used as typed, never added to it, never
    // completed to an entry nor given an entry's case (names differ in case on Linux).
    port->setInsertPolicy(QComboBox::NoInsert);
    port->setCompleter(nullptr);
    showPorts(listPorts(m_sources));
    port->setCurrentText(device);
    showCurrentDetails();
    fitPortField();
    connect(port, &QComboBox::currentTextChanged, this, &PortSetupDialog::showCurrentDetails);
    connect(port, &QComboBox::currentTextChanged, this, &PortSetupDialog::fitPortField);

    const LineTexts t = toTexts(settings);
    fill(m_ui->cbBaudRate, lineTexts::baudRates(), t.baudRate);
    fill(m_ui->cbDataBits, lineTexts::dataBits(), t.dataBits);
    fill(m_ui->cbStopBits, lineTexts::stopBits(), t.stopBits);
    fill(m_ui->cbParity, lineTexts::parities(), t.parity);
    fill(m_ui->cbFlowControl, lineTexts::flowControls(), t.flowControl);

    // Looking at the device folders is cheap; the system is asked for its ports only
    // when they changed.
    m_pollTimer.setInterval(PortPollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &PortSetupDialog::pollPorts);
    m_pollTimer.start();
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

// The field is wide enough for the longest name listed or typed, as far as the screen
// allows: a stable name differs from another only at its end.
void PortSetupDialog::fitPortField()
{
    QComboBox *port = m_ui->cbPort;
    const QFontMetrics metrics(port->lineEdit()->font());
    int widest = metrics.horizontalAdvance(port->currentText());
    for (int row = 0; row < m_ports->rowCount(); ++row)
        widest = qMax(widest, metrics.horizontalAdvance(m_ports->item(row, NameColumn)->text()));
    QStyleOptionComboBox option;
    option.initFrom(port);
    option.editable = true;
    // A line edit keeps 2 px of margin on each side of its text and a pixel for the caret.
    const QSize needed = port->style()->sizeFromContents(
        QStyle::CT_ComboBox, &option, QSize(widest + 2 * 2 + 1, metrics.height()), port);
    const int room = screen()->availableGeometry().width() * 3 / 4;
    if (needed.width() > port->minimumWidth()) {
        port->setMinimumWidth(qMin(needed.width(), room));
        adjustSize();
    }
}

void PortSetupDialog::pollPorts()
{
    if (m_watch.changed())
        showPorts(listPorts(m_sources));
}

void PortSetupDialog::showPorts(const QList<PortInfo> &ports)
{
    QComboBox *port = m_ui->cbPort;
    QLineEdit *edit = port->lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    const int selectionStart = edit->selectionStart();
    const int selectionLength = int(edit->selectedText().size());

    // Rows are removed and inserted, never rebuilt, so that the combo box's current
    // row follows its entry.
    for (int row = m_ports->rowCount() - 1; row >= 0; --row) {
        const QString name = m_ports->item(row, NameColumn)->text();
        if (std::none_of(ports.cbegin(), ports.cend(),
                         [&](const PortInfo &p) { return p.name == name; }))
            m_ports->removeRow(row);
    }
    const QColor dimmed = palette().color(QPalette::PlaceholderText);
    for (int row = 0; row < ports.size(); ++row) {
        const PortInfo &p = ports[row];
        if (row >= m_ports->rowCount() || m_ports->item(row, NameColumn)->text() != p.name) {
            // A stable name that now points elsewhere moves.
            if (const int old = rowOf(m_ports, p.name, row + 1); old >= 0)
                m_ports->removeRow(old);
            m_ports->insertRow(row, {new QStandardItem(p.name), new QStandardItem});
        }
        const QString details = portDetails(p);
        QStandardItem *name = m_ports->item(row, NameColumn);
        QStandardItem *summary = m_ports->item(row, DetailsColumn);
        name->setToolTip(details);
        summary->setText(portSummary(p));
        summary->setToolTip(details);
        summary->setForeground(dimmed);
    }
    if (auto *view = qobject_cast<QTreeView *>(port->view())) {
        view->header()->resizeSections(QHeaderView::ResizeToContents);
        view->setMinimumWidth(view->header()->length() + 2 * view->frameWidth() +
                              view->verticalScrollBar()->sizeHint().width());
    }

    // What the operator picked or typed stays as it was.
    const int picked = rowOf(m_ports, text);
    if (picked >= 0 && port->currentIndex() != picked)
        port->setCurrentIndex(picked);
    if (edit->text() != text)
        edit->setText(text);
    if (selectionLength > 0)
        edit->setSelection(selectionStart, selectionLength);
    else
        edit->setCursorPosition(cursor);
    fitPortField();
}

void PortSetupDialog::showCurrentDetails()
{
    const int row = rowOf(m_ports, m_ui->cbPort->currentText());
    m_ui->cbPort->setToolTip(row >= 0 ? m_ports->item(row, NameColumn)->toolTip() : QString());
}

bool runPortSetup(SerialLink &link, QWidget *parent, PortSources sources)
{
    PortSetupDialog dialog(link.device(), link.lineSettings(), parent, std::move(sources));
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
