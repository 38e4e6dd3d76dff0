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
    {}
    QString message() const { return QString::fromStdString(what()); }
};

[[noreturn]] inline void fail(const QString &message)
{
    throw Error(message);
}

} // namespace pivotrix
