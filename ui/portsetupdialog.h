#pragma once

#include "link/linesettings.h"
#include "link/portlist.h"

#include <QDialog>
#include <QTimer>
#include <chrono>
#include <memory>

class QStandardItemModel;

namespace Ui {
class PortSetupDialog;
}

namespace pivotrix {

class SerialLink;

// The port-settings dialog "Setup": the port name (any text, or one of the ports
// the system knows) and the five line settings. The port list shows what the system
// knows of each port and the adapters' stable names, and follows adapters being
// plugged in and out while the dialog is open.
class PortSetupDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds PortPollInterval{500};

    PortSetupDialog(const QString &device, const LineSettings &settings, QWidget *parent,
                    PortSources sources = {});
    ~PortSetupDialog() override;

    QString device() const;
    LineSettings settings() const;

private:
    void pollPorts();
    // Brings the list up to date in place, keeping the operator's pick and typing.
    void showPorts(const QList<PortInfo> &ports);
    void showCurrentDetails();
    void fitPortField();

    std::unique_ptr<Ui::PortSetupDialog> m_ui;
    QStandardItemModel *m_ports;
    PortSources m_sources;
    PortWatch m_watch;
    QTimer m_pollTimer;
};

// Runs the dialog centred on parent. OK closes the link, then gives it the chosen
// port name (unchecked) and line settings, which apply at the next open; Cancel
// changes nothing. Returns whether OK was chosen.
bool runPortSetup(SerialLink &link, QWidget *parent, PortSources sources = {});

} // namespace pivotrix
