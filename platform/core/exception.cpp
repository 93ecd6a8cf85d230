/*
 * Constructs the errors, each class handing its text down to Exception, and sets or carries over
 * SQL Server's number, severity and state.
 */
#include "exception.h"

// m_utf8 is converted from m_message, which must stay declared first; storing it keeps the pointer
// from what() valid while the object lives.
Exception::Exception(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

Exception::~Exception() = default;

EAbort::EAbort()
    : Exception(QStringLiteral("Operation aborted"))
{
}

EAbort::~EAbort() = default;

EDatabaseError::EDatabaseError(QString message, QString sql, int line)
    : Exception(std::move(message))
    , m_sql(std::move(sql))
    , m_line(line)
{
}

// Number, severity and state come from failure; its own statement and line are not kept.
EDatabaseError::EDatabaseError(const EDatabaseError &failure, QString sql, int line)
    : Exception(failure.Message())
    , m_sql(std::move(sql))
    , m_line(line)
    , m_number(failure.m_number)
    , m_severity(failure.m_severity)
    , m_state(failure.m_state)
{
}

EDatabaseError::~EDatabaseError() = default;

void EDatabaseError::setNumber(int number, int severity, int state)
{
    m_number = number;
    m_severity = severity;
    m_state = state;
}

EDatabaseError numbered(EDatabaseError error, int number, int severity, int state)
{
    error.setNumber(number, severity, state);
    return error;
}

EValueRefused::EValueRefused(QString message)
    : EDatabaseError(std::move(message))
{
}

EValueRefused::~EValueRefused() = default;

void Abort()
{
    throw EAbort();
}
