#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TfrmMain;
}
namespace pivotrix {
class Conversation;
class OffsetField;
class SerialLink;
} // namespace pivotrix

// The operator's panel: port set-up, the controller's set-up commands, and the
// button that shows the debug console. Closing it ends the program.
class TfrmMain : public QWidget
{
    Q_OBJECT
public:
    // The panel of the given conversation, whose port its buttons open and close; the
    // port is the one the settings file names.
    TfrmMain(pivotrix::Conversation &conversation, const QString &port, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The window "Debug" places and shows.
    void setConsole(QWidget *console) { m_console = console; }
    // The window "Antenna" places and shows.
    void setAntenna(QWidget *antenna) { m_antenna = antenna; }
    // Asked before the program ends by "Exit" or the close box: false keeps it running.
    void setLeaveCheck(std::function<bool()> check) { m_leaveCheck = std::move(check); }

    // Writes one command line to the controller; the conversation logs it once it is
    // sent. Throws when the line could not be sent; then nothing is logged.
    void SendCommand(const QString &line);

    QString GetBuildStamp() const;

    pivotrix::SerialLink &serial() const { return *LazSerial; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void btnOpenClick();
    void btnComSetupClick();
    void btnGetFWClick();
    void btnInitEEPROMClick();
    void btnSaveEEPROMClick();
    void btnSetQRAClick();
    void Button3Click();
    void Button4Click();
    void btnSetUTCClick();
    void Button2Click();
    void Button1Click();
    void btnAntennaClick();
    void LazSerialConnectionLost(const QString &message);
    void showPortState();

private:
    void FormCreate(const QString &port);
    void FormClose();
    void placeConsole();

    std::unique_ptr<Ui::TfrmMain> ui;
    pivotrix::Conversation &m_conversation;
    pivotrix::SerialLink *LazSerial; // the conversation's
    QPointer<QWidget> m_console;
    QPointer<QWidget> m_antenna;
    std::function<bool()> m_leaveCheck;
    std::unique_ptr<pivotrix::OffsetField> m_offset;
    bool m_placed = false;         // made whole on its screen at the first show
    bool m_consoleWatched = false; // the console's restores are placed as "Debug" does
};
