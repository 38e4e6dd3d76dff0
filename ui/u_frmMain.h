#pragma once

#include "link/lineassembler.h"

#include <QWidget>
#include <memory>

namespace Ui {
class TfrmMain;
}
namespace pivotrix {
class SerialLink;
}

// The operator's panel: port set-up, the controller's set-up commands, and the
// button that shows the debug console. Closing it ends the program.
class TfrmMain : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Writes one command line to the controller and, once it is sent, echoes it
    // into the console's log. Throws when the line could not be sent; then nothing
    // is echoed.
    void SendCommand(const QString &line);

    QString GetBuildStamp() const;

    pivotrix::SerialLink &serial() const { return *LazSerial; }

signals:
    // Lines for the console's log, each ended by '\n': the echo of every command
    // sent and the controller's replies.
    void linesLogged(const QString &lines);
    // The lines logged in between came from one receive event: one edit of the log.
    void linesBatchStarted();
    void linesBatchFinished();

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
    void LazSerialRxData();
    void LazSerialActiveChanged(bool active);
    void LazSerialConnectionLost(const QString &message);
    void showPortState();

private:
    void FormCreate();
    void FormClose();
    void placeConsole();

    std::unique_ptr<Ui::TfrmMain> ui;
    pivotrix::SerialLink *LazSerial;
    pivotrix::LineAssembler m_replies; // keeps the unfinished reply line between reads
    bool m_placed = false;             // made whole on its screen at the first show
    bool m_consoleWatched = false;     // the console's restores are placed as "Debug" does
};
