#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

namespace pivotrix {

// An operation that failed, carrying the exact text the operator is shown.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {}
    // Whole, also where the text holds a NUL that what() would stop at.
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Thrown for a request that cannot be carried out as things stand though nothing is
// wrong (a command while the port is closed): the operator forgot a click, nothing
// is at risk, so it is told plainly in an information box with OK alone.
class Notice : public Error
{
public:
    using Error::Error;
};

// The message of whatever was thrown.
QString messageOf(const std::exception &e);

[[noreturn]] inline void fail(const QString &message)
{
    throw Error(message);
}

} // namespace pivotrix
