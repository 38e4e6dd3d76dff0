// What a failing device, a flood of bytes or huge typed input does to the running
// program: the port is closed once, the operator told once, and no data is lost.
#include "link/logtext.h"
#include "link/sessionrecord.h"
#include "sessiontest.h"
#include "ui/logmemo.h"
#include "ui/portsetupdialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

// Writes bytes to the pty master from its own thread, as a real device would,
// while the GUI thread runs the program. It gives up when the program has taken
// nothing for StallLimit, and at once when the test ends: a program that stalls
// fails its test instead of hanging the run.
class Peer
{
public:
    static constexpr std::chrono::seconds StallLimit{30};

    Peer(int fd, QByteArray data)
        : m_thread([fd, data = std::move(data), this] {
            qsizetype done = 0;
            auto lastTaken = std::chrono::steady_clock::now();
            while (done < data.size() && !m_stop) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 100) <= 0) {
                    if (std::chrono::steady_clock::now() - lastTaken > StallLimit)
                        break;
                    continue;
                }
                const ssize_t n = ::write(fd, data.constData() + done,
                                          size_t(qMin<qsizetype>(65536, data.size() - done)));
                if (n > 0) {
                    done += n;
                    lastTaken = std::chrono::steady_clock::now();
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    break;
                }
            }
            m_done = true;
        })
    {}
    ~Peer()
    {
        m_stop = true;
        m_thread.join();
    }
    bool done() const { return m_done; }

private:
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread; // last: it uses the flags above
};

QByteArray linesOf(int count, int width)
{
    QByteArray out;
    out.reserve(qsizetype(count) * (width + 2));
    for (int i = 0; i < count; ++i)
        out += QByteArray::number(i).rightJustified(width, '0') + "\r\n";
    return out;
}

} // namespace

class TestRobustness : public SessionTest
{
    Q_OBJECT

protected slots:
    // The device going away is met here with the reopen switched off, as [Link]
    // Reconnect=false has it: the operator is told in the dialog. The reopen has tests
    // of its own.
    void init()
    {
        SessionTest::init();
        m_session->forms.conversation.setReconnects(false);
    }

private slots:
    void hangUpDuringBurst();
    void hangUpWhileSetupIsOpen();
    void hangUpDuringWrite();
    void errorWhileErrorDialogShows();
    void flood_data();
    void flood();
    void hugeTypedInputGoesOutUnchanged_data();
    void hugeTypedInputGoesOutUnchanged();
    void unfinishedLineEndsAtClose_data();
    void unfinishedLineEndsAtClose();

private:
    QString caption() const { return m_session->forms.mainControl<QPushButton>("btnOpen")->text(); }
    int logLines() const
    {
        // Every logged line ends in '\n': the last block is the empty one after it.
        return m_session->forms.consoleControl<QPlainTextEdit>("memCommands")
                   ->document()
                   ->blockCount() -
               1;
    }
};

void TestRobustness::hangUpDuringBurst()
{
    {
        Peer peer(m_session->pty.masterFd(), linesOf(20000, 38));
        QTRY_VERIFY_WITH_TIMEOUT(peer.done(), 20000);
    }
    m_session->pty.hangUp();
    QTRY_COMPARE(m_session->errors.messages.size(), 1);
    QVERIFY(m_session->errors.messages.first().contains(
        QLatin1String("was disconnected or stopped answering")));
    QCOMPARE(caption(), QStringLiteral("Open COM"));
    QVERIFY(!m_session->forms.serial().active());
    QTest::qWait(200);
    QCOMPARE(m_session->errors.messages.size(), 1);
    // Every line the program had received is there, in order and without a gap;
    // only what the kernel still held at the hang-up (its buffer, some 64 KiB) is gone.
    // Of a line the hang-up cut short, what had come is the last line.
    QStringList lines = m_session->forms.log().split(u'\n');
    lines.removeLast(); // after the last line end
    if (!lines.isEmpty() && lines.last().size() < 38) {
        const QString cut = lines.takeLast();
        QVERIFY2(QString::number(lines.size()).rightJustified(38, u'0').startsWith(cut),
                 qPrintable(cut));
    }
    QVERIFY2(lines.size() > 20000 - 65536 / 40, qPrintable(QString::number(lines.size())));
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i].toInt(), i);
}

void TestRobustness::hangUpWhileSetupIsOpen()
{
    bool reportedInside = false;
    onNextModal([&](QWidget *dialog) {
        m_session->pty.hangUp();
        QTRY_COMPARE(m_session->errors.messages.size(), 1); // told while the dialog is still open
        reportedInside = true;
        QCOMPARE(caption(), QStringLiteral("Open COM"));
        qobject_cast<QDialog *>(dialog)->reject();
    });
    m_session->forms.clickMain("btnComSetup");
    QVERIFY(reportedInside);
    QCOMPARE(m_session->errors.messages.size(), 1);
}

// The device stops taking bytes, then goes away while a command waits to be sent.
void TestRobustness::hangUpDuringWrite()
{
    std::thread unplug([this] {
        ::usleep(300 * 1000);
        m_session->pty.hangUp();
    });
    auto *entry = m_session->forms.consoleControl<QLineEdit>("Edit1");
    const QString big(256 * 1024, u'x'); // more than the pty buffers
    entry->setText(big);
    m_session->forms.clickConsole("Button3");
    unplug.join();
    QTest::qWait(200);
    QCOMPARE(m_session->errors.messages.size(), 1);
    QVERIFY(!m_session->forms.serial().active());
    QCOMPARE(caption(), QStringLiteral("Open COM"));
    QCOMPARE(entry->text(), big); // nothing typed is lost
    QCOMPARE(m_session->forms.log(), QString());
}

// An error raised while the error dialog is showing waits until the operator has
// answered it, rather than a second dialog being stacked on the first; the program
// goes on.
void TestRobustness::errorWhileErrorDialogShows()
{
    QStringList shown;
    int showing = 0, mostAtOnce = 0;
    const auto hangUpMeanwhile = [this] {
        m_session->pty.hangUp();
        QTRY_VERIFY(!m_session->forms.serial().active());
        QTest::qWait(50); // the dialog's event loop goes on meanwhile
    };
    pivotrix::setErrorPresenter([&](const QString &message) {
        mostAtOnce = qMax(mostAtOnce, ++showing);
        shown << message;
        if (shown.size() == 1)
            hangUpMeanwhile(); // the device goes while the first dialog is up
        --showing;
        return pivotrix::ErrorChoice::Ok;
    });
    // An offset that is no number, then "Set time (UTC)". The field starts at the
    // computer's own offset.
    const QString start = m_session->forms.mainControl<QComboBox>("ComboBox1")->currentText();
    QTest::keyClicks(m_session->forms.mainControl("ComboBox1"), QStringLiteral("x"));
    QTest::mouseClick(m_session->forms.mainControl("btnSetUTC"), Qt::LeftButton);
    QTRY_COMPARE(shown.size(), 2);
    QCOMPARE(shown.first(), QStringLiteral("\"%1x\" is an invalid integer").arg(start));
    QVERIFY(shown.last().contains(QLatin1String("was disconnected or stopped answering")));
    QCOMPARE(mostAtOnce, 1);
    QVERIFY(!pivotrix::abortRequested());
    QCOMPARE(caption(), QStringLiteral("Open COM"));
}

void TestRobustness::flood_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QByteArray>("lastLine");

    const int many = 600000; // 24 MB of 40-byte lines
    QTest::newRow("40-byte lines")
        << linesOf(many, 38) << many << QByteArray::number(many - 1).rightJustified(38, '0');
    QByteArray raw(40 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < raw.size(); ++i)
        raw[i] = char("\xff\x00\xc3zA\x1b\xe2z"[i % 8]);
    // Cut into pieces of the longest line the log takes; the last one waits for its end.
    const int pieces = int(raw.size() / pivotrix::LineAssembler::MaxLineBytes) - 1;
    QTest::newRow("no line ends, NUL, 0xFF, broken UTF-8") << raw << pieces << QByteArray();
    QByteArray mixed;
    for (int i = 0; i < 200000; ++i)
        mixed += QByteArray("\x00\xff"
                            "abc\xc3\r\n",
                            8) +
                 QByteArray(i % 300, 'q') + '\r';
    QTest::newRow("mixed") << mixed << 400000 << QByteArray(199999 % 300, 'q');
}

void TestRobustness::flood()
{
    QFETCH(QByteArray, data);
    QFETCH(int, lines);
    QFETCH(QByteArray, lastLine);

    // Counted as logged: past its bound the log lets its oldest lines go.
    qint64 logged = 0;
    connect(&m_session->forms.conversation, &pivotrix::Conversation::linesLogged, this,
            [&logged](const QString &text) { logged += text.count(u'\n'); });
    Peer peer(m_session->pty.masterFd(), data);
    // The GUI keeps handling clicks in the middle of the flood.
    QTRY_VERIFY_WITH_TIMEOUT(logLines() > 1000 || peer.done(), 30000);
    m_session->forms.clickMain("btnGetFW");
    QCOMPARE(m_session->errors.messages, QStringList());
    QCOMPARE(m_session->pty.receive(6, std::chrono::seconds(30)), QByteArray("\\?CV\r\n"));

    QTRY_VERIFY_WITH_TIMEOUT(peer.done(), 120000);
    QTRY_COMPARE_WITH_TIMEOUT(logged, lines + 1, 120000); // + the echo
    QVERIFY(m_session->errors.messages.isEmpty());
    // The session record holds every line; the log the newest, under a first line that
    // names the record once lines have left.
    const QString record = m_session->forms.windows.record->currentPath();
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Every line sent and received, after the record's header and the port's opening.
    qint64 conversationLines = 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        conversationLines += line.contains(" < [controller] ") || line.contains(" > [operator] ");
    QCOMPARE(conversationLines, lines + 1);
    const QTextDocument *log =
        m_session->forms.consoleControl<QPlainTextEdit>("memCommands")->document();
    const bool trimmed = lines + 1 > LogMemo::DefaultMaxLines;
    QCOMPARE(log->firstBlock().text().startsWith(
                 QStringLiteral("Earlier lines are in the session record %1")
                     .arg(QDir::toNativeSeparators(record))),
             trimmed);
    if (trimmed)
        QVERIFY(logLines() - 1 <= LogMemo::DefaultMaxLines);
    else
        QCOMPARE(logLines(), lines + 1);
    if (!lastLine.isNull()) {
        const QTextDocument *doc =
            m_session->forms.consoleControl<QPlainTextEdit>("memCommands")->document();
        QCOMPARE(doc->findBlockByNumber(doc->blockCount() - 2).text(),
                 pivotrix::renderLine(lastLine));
    }
}

void TestRobustness::hugeTypedInputGoesOutUnchanged_data()
{
    QTest::addColumn<QByteArray>("window");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("locator") << QByteArray("main") << QByteArray("leQRA") << QByteArray("btnSetQRA")
                             << QByteArray("\\G");
    QTest::newRow("azimuth") << QByteArray("main") << QByteArray("leAz") << QByteArray("Button3")
                             << QByteArray("\\A");
    QTest::newRow("elevation") << QByteArray("main") << QByteArray("leEl") << QByteArray("Button4")
                               << QByteArray("\\B");
    QTest::newRow("console entry")
        << QByteArray("console") << QByteArray("Edit1") << QByteArray("Button3") << QByteArray();
}

void TestRobustness::hugeTypedInputGoesOutUnchanged()
{
    QFETCH(QByteArray, window);
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, button);
    QFETCH(QByteArray, prefix);
    const bool main = window == "main";

    QString typed(1024 * 1024, u'a');
    typed[10] = QChar(0x07); // control characters go out as typed
    typed[20] = QChar(u'\r');
    typed[30] = QChar(0x00e9); // and non-ASCII as UTF-8
    const QByteArray expected = prefix + typed.toUtf8() + "\r\n";

    auto *edit = main ? m_session->forms.mainControl<QLineEdit>(field.constData())
                      : m_session->forms.consoleControl<QLineEdit>(field.constData());
    edit->setText(typed); // as if pasted
    QCOMPARE(edit->text().size(), typed.size());
    QByteArray got;
    std::thread reader([this, &expected, &got] {
        // Read on a side thread: the write blocks the GUI until the pty takes it all.
        while (got.size() < expected.size()) {
            pollfd p{m_session->pty.masterFd(), POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            char buf[65536];
            const ssize_t n = ::read(m_session->pty.masterFd(), buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, n);
        }
    });
    if (main)
        m_session->forms.clickMain(button.constData());
    else
        m_session->forms.clickConsole(button.constData());
    reader.join();
    QCOMPARE(got, expected);
    QVERIFY(m_session->errors.messages.isEmpty());
    QCOMPARE(logLines(), 1);
}

// Text that came without its line end before the port closed is shown when it closes,
// as a line of its own, however the port closed; the first reply of the next
// connection starts a line of its own. (Bytes sent while the port was closed are
// lost, so a join would make a line the controller never sent.)
void TestRobustness::unfinishedLineEndsAtClose_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Close COM") << "button";
    QTest::newRow("OK in Setup") << "setup";
    QTest::newRow("hang-up") << "hang-up";
}

void TestRobustness::unfinishedLineEndsAtClose()
{
    QFETCH(QString, how);
    auto *serial = &m_session->forms.serial();
    QSignalSpy received(serial, &pivotrix::SerialLink::OnRxData);
    m_session->pty.send("\tAZ:IDLE  Q:-  AZ:45  Rotation_Ca");
    QTRY_VERIFY(received.count() > 0); // read, and waiting for its line end

    auto pty = std::make_unique<Pty>(); // where the next connection goes
    if (how == QLatin1String("button")) {
        QTest::mouseClick(m_session->forms.mainControl("btnOpen"), Qt::LeftButton);
    } else if (how == QLatin1String("setup")) {
        onNextModal([](QWidget *dialog) {
            QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok),
                              Qt::LeftButton);
        });
        QTest::mouseClick(m_session->forms.mainControl("btnComSetup"), Qt::LeftButton);
    } else {
        m_session->pty.hangUp();
        QTRY_COMPARE(m_session->errors.messages.size(), 1);
    }
    QVERIFY(!serial->active());
    QCOMPARE(m_session->forms.log(), QStringLiteral("\tAZ:IDLE  Q:-  AZ:45  Rotation_Ca\n"));

    serial->setDevice(pty->slavePath());
    QTest::mouseClick(m_session->forms.mainControl("btnOpen"), Qt::LeftButton);
    QVERIFY(serial->active());
    QTest::mouseClick(m_session->forms.mainControl("btnGetFW"), Qt::LeftButton);
    QCOMPARE(pty->receive(6), QByteArray("\\?CV\r\n"));
    pty->send("\\?CV\r\r\n\\!OKCV2023.10.06.2200\r\n");
    QTRY_COMPARE(m_session->forms.log(), QStringLiteral("\tAZ:IDLE  Q:-  AZ:45  Rotation_Ca\n"
                                                        "\\?CV\n\\?CV\n\n"
                                                        "\\!OKCV2023.10.06.2200\n"));
}

QTEST_MAIN(TestRobustness)
#include "tst_robustness.moc"
