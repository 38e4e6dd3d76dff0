#pragma once

#include <QString>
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

[[noreturn]] inline void fail(const QString &message)
{
    throw Error(message);
}

} // namespace pivotrix
