#include "exception.h"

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

EDatabaseError::~EDatabaseError() = default;

EValueRefused::EValueRefused(QString message)
    : EDatabaseError(std::move(message))
{
}

EValueRefused::~EValueRefused() = default;

void Abort()
{
    throw EAbort();
}
