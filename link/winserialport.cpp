/*
 * Drives a serial port over a synchronous Win32 handle shared by two threads: the owning thread
 * opens, configures, writes and closes, while a reader thread blocks in ReadFile. Received bytes
 * travel from readLoop() into m_incoming under m_mutex, then through takeIncoming() into m_buffer,
 * which the owning thread uses without a lock. Outgoing bytes wait in m_pending until flushOnce()
 * gets the driver to take them. Line settings are changed on a copy of the DCB and read back, so
 * the getters answer from m_state and not from the device. The port must be open before settings
 * are applied, and the reader must have ended before the handle is closed.
 */
#include "link/winserialport.h"

#include <QDeadlineTimer>
#include <QMetaObject>

#include <windows.h>

#include <algorithm>

namespace pivotrix {
namespace {

constexpr qint64 ReadPiece = 4096;

HANDLE handleOf(void *h)
{
    return static_cast<HANDLE>(h);
}

// How QSerialPort classes the Win32 codes, so that the link above reads them alike.
WinSerialPort::SerialPortError classOf(DWORD code, WinSerialPort::SerialPortError otherwise)
{
    // A code not listed falls to the caller's own class: an unlisted failure is OpenError out of
    // open() and WriteError out of flushOnce().
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return WinSerialPort::DeviceNotFoundError;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return WinSerialPort::PermissionError;
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NOT_SUPPORTED:
        return WinSerialPort::UnsupportedOperationError;
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_REMOVED:
    case ERROR_OPERATION_ABORTED:
        return WinSerialPort::ResourceError;
    default:
        return otherwise;
    }
}

} // namespace

// FormatMessageW allocates the text itself, so it is given the address of the pointer and
// LocalFree releases the result. The system's messages end in a line break, which trimmed() takes
// off before the code is appended. If there is no text for the code, the pointer stays null and
// the fallback words are used.
QString systemErrorText(unsigned long code)
{
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString words = n > 0 ? QString::fromWCharArray(text, int(n)).trimmed() : QString();
    LocalFree(text);
    if (words.isEmpty())
        words = QStringLiteral("Unknown error.");
    return QStringLiteral("%1 (error %2)").arg(words).arg(code);
}

WinSerialPort::WinSerialPort(QObject *parent)
    : QObject(parent)
    , m_state(std::make_unique<DCB>())
{}

// The reader must be joined before the members go: it uses m_mutex and m_incoming, and destroying
// a std::thread that is still joinable ends the program.
WinSerialPort::~WinSerialPort()
{
    close();
}

// An open port answers true and is left as it is, even if setPortName() has named another since.
// Each failure after CreateFileW closes the handle and leaves m_handle null, so isOpen() turns
// true only for a fully configured port.
bool WinSerialPort::open(QIODevice::OpenMode)
{
    if (isOpen())
        return true;
    // Windows finds COM10 and higher only with the device prefix; COM1 to COM9 accept it too, so
    // it is added to any name that lacks it.
    QString path = m_name;
    if (!path.startsWith(QLatin1String("\\\\.\\")))
        path.prepend(QLatin1String("\\\\.\\"));
    // No sharing: a port held by another program is refused (ERROR_ACCESS_DENIED).
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()),
                           GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        setError(classOf(code, OpenError), code);
        return false;
    }
    // Whatever opens but has no line settings is no serial port (a file, NUL, a printer).
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) {
        // The code is fetched before CloseHandle, which may overwrite the thread's last error.
        const DWORD code = GetLastError();
        CloseHandle(h);
        setError(UnsupportedOperationError, code);
        return false;
    }
    // Binary, no error aborts (a framing error must not stop the reads), DTR on while
    // open, no flow control until one is set.
    dcb.fBinary = TRUE;
    dcb.fAbortOnError = FALSE;
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // A read returns as soon as a byte is there, or after ReadTimeout with none; each
    // WriteFile gives up after WriteSlice.
    COMMTIMEOUTS timeouts{};
    // The mode depends on the combination: MAXDWORD in both the interval and the multiplier, with
    // a constant above 0 and below MAXDWORD. Changing one of the three alone gives reads a
    // different timing. The write multiplier stays 0, so WriteSlice does not grow with the length
    // of the data.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = ReadTimeout;
    timeouts.WriteTotalTimeoutConstant = WriteSlice;
    if (!SetCommState(h, &dcb) || !GetCommState(h, &dcb) || !SetCommTimeouts(h, &timeouts)) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        setError(classOf(code, OpenError), code);
        return false;
    }
    // Bytes the driver gathered before this point belong to no request of ours and are dropped
    // before the reader starts.
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    *m_state = dcb;
    m_handle = h;
    m_buffer.clear();
    m_pending.clear();
    clearError();
    {
        std::lock_guard lock(m_mutex);
        m_incoming.clear();
        m_readerFailed = false;
        m_readFailure = 0;
        // A handOver() that runs while the port is closed returns without resetting this flag.
        // Left true, it would keep the new reader from ever posting a hand-over.
        m_handOverPending = false;
        m_stop = false;
    }
    // Started last, because the thread reads m_handle and the shared fields at once.
    m_reader = std::thread([this] { readLoop(); });
    return true;
}

// Also joins a reader that has already ended by itself after a failure, since such a thread is
// still joinable. It must run on another thread than the reader, which cannot join itself.
void WinSerialPort::stopReader()
{
    if (!m_reader.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // The reader's ReadFile returns within ReadTimeout.
    m_reader.join();
}

// Bytes not yet sent or read are discarded. The last error stays readable until clearError(), the
// next error or a successful open().
void WinSerialPort::close()
{
    if (!isOpen())
        return;
    stopReader();
    // Only after the join, as the reader works on its own copy of the handle and might otherwise
    // read from a closed one.
    CloseHandle(handleOf(m_handle));
    m_handle = nullptr;
    m_buffer.clear();
    m_pending.clear();
    std::lock_guard lock(m_mutex);
    m_incoming.clear();
}

void WinSerialPort::readLoop()
{
    const HANDLE h = handleOf(m_handle);
    char piece[ReadPiece];
    for (;;) {
        DWORD got = 0;
        const bool ok = ReadFile(h, piece, DWORD(sizeof piece), &got, nullptr);
        DWORD failure = ok ? 0 : GetLastError();
        // An empty read is the time-out, or a device that is gone: only the device's
        // state tells.
        if (ok && got == 0) {
            DWORD errors = 0;
            COMSTAT status{};
            if (!ClearCommError(h, &errors, &status))
                failure = GetLastError();
        }
        // Locked only after ReadFile has returned, so the owning thread never waits for the length
        // of an idle read.
        std::lock_guard lock(m_mutex);
        if (m_stop)
            return;
        if (got > 0)
            m_incoming.append(piece, qsizetype(got));
        if (failure != 0) {
            m_readerFailed = true;
            m_readFailure = failure;
        }
        // One queued call serves several reads: if 4096, 10 and 5 bytes arrive before the event
        // loop runs, one handOver() takes all 4111. The call must be queued, because a direct one
        // would touch m_buffer on this thread and lock m_mutex a second time.
        if ((got > 0 || failure != 0) && !m_handOverPending) {
            m_handOverPending = true;
            QMetaObject::invokeMethod(this, &WinSerialPort::handOver, Qt::QueuedConnection);
        }
        // Signalled even when a hand-over is already pending, since a caller blocked in
        // waitForReadyRead() is not running its event loop.
        if (got > 0 || failure != 0)
            m_arrived.notify_all();
        if (failure != 0)
            return;
    }
}

// The flag is reset under the same lock that empties m_incoming, so bytes arriving afterwards post
// a new hand-over. If waitForReadyRead() got here first, the call still queued finds nothing and
// announces nothing.
bool WinSerialPort::takeIncoming()
{
    bool failed = false;
    DWORD failure = 0;
    qsizetype added = 0;
    {
        std::lock_guard lock(m_mutex);
        m_handOverPending = false;
        added = m_incoming.size();
        m_buffer.append(m_incoming);
        m_incoming.clear();
        failed = m_readerFailed;
        failure = m_readFailure;
        m_readerFailed = false;
    }
    // Emitted with the lock released: a slot may call close(), which locks m_mutex itself.
    if (failed) {
        // Told once: the reader has ended, and the owner closes the port.
        setError(ResourceError, failure);
        emit errorOccurred(ResourceError);
    }
    return added > 0;
}

void WinSerialPort::handOver()
{
    if (!isOpen())
        return;
    if (takeIncoming())
        emit readyRead();
}

// Waits for bytes not handed over yet; what already lies in m_buffer does not count, so look at
// bytesAvailable() first. A negative time is taken as 0 and does not mean waiting without end.
bool WinSerialPort::waitForReadyRead(int msecs)
{
    if (!isOpen()) {
        setError(NotOpenError, 0, QStringLiteral("The port is not open"));
        return false;
    }
    {
        std::unique_lock lock(m_mutex);
        // The condition is checked before sleeping and after each wake-up, so bytes that came
        // earlier return at once and a spurious wake-up does not end the wait.
        m_arrived.wait_for(lock, std::chrono::milliseconds(std::max(msecs, 0)),
                           [this] { return !m_incoming.isEmpty() || m_readerFailed; });
    }
    if (takeIncoming()) {
        emit readyRead();
        return true;
    }
    // An error that already stands is kept, above all the ResourceError that takeIncoming() may
    // just have set.
    if (m_error == NoError)
        setError(TimeoutError, WAIT_TIMEOUT);
    return false;
}

QByteArray WinSerialPort::read(qint64 maxBytes)
{
    const qsizetype n = qsizetype(std::min<qint64>(maxBytes, m_buffer.size()));
    QByteArray bytes = m_buffer.left(n);
    m_buffer.remove(0, n);
    return bytes;
}

// On a time-out WriteFile succeeds with a short count, possibly 0: if the driver takes 96 of 500
// bytes, the other 404 stay at the front of m_pending. On failure the queue is left untouched.
// Classes other than ResourceError are reported as WriteError, so an access-denied code does not
// appear as PermissionError here.
bool WinSerialPort::flushOnce()
{
    DWORD sent = 0;
    if (!WriteFile(handleOf(m_handle), m_pending.constData(), DWORD(m_pending.size()), &sent,
                   nullptr)) {
        const DWORD code = GetLastError();
        setError(classOf(code, WriteError) == ResourceError ? ResourceError : WriteError, code);
        return false;
    }
    m_pending.remove(0, qsizetype(sent));
    return true;
}

// Returns the full size even when part of the data is still queued; bytesToWrite() tells how much.
// Earlier leftovers go out first, which keeps the byte order.
qint64 WinSerialPort::write(const QByteArray &data)
{
    if (!isOpen()) {
        setError(NotOpenError, 0, QStringLiteral("The port is not open"));
        return -1;
    }
    m_pending.append(data);
    return flushOnce() ? data.size() : -1;
}

bool WinSerialPort::waitForBytesWritten(int msecs)
{
    if (!isOpen()) {
        setError(NotOpenError, 0, QStringLiteral("The port is not open"));
        return false;
    }
    // The deadline is checked before each attempt, not during one. With 250 ms and a stalled line,
    // attempts start at about 0, 100 and 200 ms and the call returns near 300. With 0 ms and bytes
    // pending it times out without trying.
    const QDeadlineTimer deadline(std::max(msecs, 0));
    while (!m_pending.isEmpty()) {
        if (deadline.hasExpired()) {
            setError(TimeoutError, WAIT_TIMEOUT);
            return false;
        }
        if (!flushOnce())
            return false;
    }
    return true;
}

bool WinSerialPort::clear(int directions)
{
    if (!isOpen())
        return false;
    DWORD flags = 0;
    // m_handOverPending is left alone, because the queued call will still come; it finds
    // m_incoming empty and emits no readyRead().
    if (directions & Input) {
        flags |= PURGE_RXCLEAR;
        m_buffer.clear();
        std::lock_guard lock(m_mutex);
        m_incoming.clear();
    }
    if (directions & Output) {
        flags |= PURGE_TXCLEAR;
        m_pending.clear();
    }
    return PurgeComm(handleOf(m_handle), flags);
}

void WinSerialPort::clearError()
{
    m_error = NoError;
    m_errorString = QStringLiteral("No error");
}

// Records the error without a signal; errorOccurred() comes from takeIncoming() alone. A context
// replaces the system's text, for failures that have no Win32 code.
void WinSerialPort::setError(SerialPortError error, unsigned long systemError,
                             const QString &context)
{
    m_error = error;
    m_errorString = context.isEmpty() ? systemErrorText(systemError) : context;
}

// Works on a copy, so a refused change leaves m_state and the getters at the previous values. The
// change is a plain function pointer, so the lambdas passed in cannot capture and get their value
// as an argument.
bool WinSerialPort::changeState(void (*change)(DCB &, int), int value)
{
    if (!isOpen()) {
        setError(NotOpenError, 0, QStringLiteral("The port is not open"));
        return false;
    }
    DCB wanted = *m_state;
    change(wanted, value);
    DCB got{};
    got.DCBlength = sizeof got;
    const HANDLE h = handleOf(m_handle);
    if (!SetCommState(h, &wanted) || !GetCommState(h, &got)) {
        setError(UnsupportedOperationError, GetLastError());
        return false;
    }
    *m_state = got;
    return true;
}

bool WinSerialPort::readBack(bool same, const QString &what)
{
    if (!same)
        setError(UnsupportedOperationError, 0,
                 QStringLiteral("the driver does not keep %1").arg(what));
    return same;
}

bool WinSerialPort::setBaudRate(qint32 rate)
{
    // The && makes the order certain: baudRate() is evaluated after changeState() has stored the
    // driver's answer. If 250000 is asked and the driver reports 256000, the result is false and
    // m_state holds 256000.
    return changeState([](DCB &d, int v) { d.BaudRate = DWORD(v); }, rate) &&
           readBack(baudRate() == rate, QStringLiteral("%1 bit/s").arg(rate));
}

bool WinSerialPort::setDataBits(DataBits bits)
{
    return changeState([](DCB &d, int v) { d.ByteSize = BYTE(v); }, bits) &&
           readBack(dataBits() == bits, QStringLiteral("%1 data bits").arg(int(bits)));
}

bool WinSerialPort::setParity(Parity parity)
{
    // The enum's numbers are not those of Win32, so a cast would go wrong: OddParity is 3, which
    // Win32 reads as MARKPARITY.
    const auto change = [](DCB &d, int v) {
        switch (v) {
        case EvenParity:
            d.Parity = EVENPARITY;
            break;
        case OddParity:
            d.Parity = ODDPARITY;
            break;
        case SpaceParity:
            d.Parity = SPACEPARITY;
            break;
        case MarkParity:
            d.Parity = MARKPARITY;
            break;
        default:
            d.Parity = NOPARITY;
            break;
        }
        d.fParity = v != NoParity;
    };
    // The parameter hides the getter of the same name, hence this->.
    return changeState(change, parity) &&
           readBack(this->parity() == parity, QStringLiteral("the parity"));
}

bool WinSerialPort::setStopBits(StopBits bits)
{
    const auto change = [](DCB &d, int v) {
        // Mapped by name for the same reason as the parity: OneStop is 1, which is ONE5STOPBITS in
        // Win32.
        d.StopBits = v == TwoStop ? TWOSTOPBITS : v == OneAndHalfStop ? ONE5STOPBITS : ONESTOPBIT;
    };
    return changeState(change, bits) &&
           readBack(stopBits() == bits, QStringLiteral("the stop bits"));
}

bool WinSerialPort::setFlowControl(FlowControl flow)
{
    // Sets the fields of both kinds of flow control each time, so that going from hardware to
    // software also switches the CTS check off.
    const auto change = [](DCB &d, int v) {
        d.fOutxCtsFlow = v == HardwareControl;
        d.fRtsControl = v == HardwareControl ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
        d.fOutX = d.fInX = v == SoftwareControl;
        if (v == SoftwareControl) {
            d.XonChar = 0x11;
            d.XoffChar = 0x13;
        }
    };
    return changeState(change, flow) &&
           readBack(flowControl() == flow, QStringLiteral("the flow control"));
}

qint32 WinSerialPort::baudRate() const
{
    // The DCB starts zeroed, so this is 0 before the first open; after a close the last reported
    // settings remain.
    return qint32(m_state->BaudRate);
}

WinSerialPort::DataBits WinSerialPort::dataBits() const
{
    return DataBits(m_state->ByteSize);
}

WinSerialPort::Parity WinSerialPort::parity() const
{
    switch (m_state->Parity) {
    case EVENPARITY:
        return EvenParity;
    case ODDPARITY:
        return OddParity;
    case SPACEPARITY:
        return SpaceParity;
    case MARKPARITY:
        return MarkParity;
    default:
        return NoParity;
    }
}

WinSerialPort::StopBits WinSerialPort::stopBits() const
{
    return m_state->StopBits == TWOSTOPBITS    ? TwoStop
           : m_state->StopBits == ONE5STOPBITS ? OneAndHalfStop
                                               : OneStop;
}

WinSerialPort::FlowControl WinSerialPort::flowControl() const
{
    if (m_state->fOutxCtsFlow)
        return HardwareControl;
    return m_state->fOutX ? SoftwareControl : NoFlowControl;
}

bool WinSerialPort::setDataTerminalReady(bool on)
{
    return isOpen() && EscapeCommFunction(handleOf(m_handle), on ? SETDTR : CLRDTR);
}

// Under HardwareControl the driver moves RTS itself, so setting it by hand belongs to the other
// modes.
bool WinSerialPort::setRequestToSend(bool on)
{
    return isOpen() && EscapeCommFunction(handleOf(m_handle), on ? SETRTS : CLRRTS);
}

} // namespace pivotrix
