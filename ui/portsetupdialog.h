#pragma once

#include "link/linesettings.h"

#include <QDialog>
#include <memory>

namespace Ui {
class PortSetupDialog;
}

namespace pivotrix {

class SerialLink;

// The port-settings dialog "Setup": the port name (any text, or one of the ports
// the system knows) and the five line settings.
class PortSetupDialog : public QDialog
{
    Q_OBJECT
public:
    PortSetupDialog(const QString &device, const LineSettings &settings, QWidget *parent);
    ~PortSetupDialog() override;

    QString device() const;
    LineSettings settings() const;

private:
    std::unique_ptr<Ui::PortSetupDialog> m_ui;
};

// Runs the dialog centred on parent. OK closes the link, then gives it the chosen
// port name (unchecked) and line settings, which apply at the next open; Cancel
// changes nothing. Returns whether OK was chosen.
bool runPortSetup(SerialLink &link, QWidget *parent);

} // namespace pivotrix
