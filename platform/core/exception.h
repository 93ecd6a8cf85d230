#pragma once

#include "platform_core_export.h"

#include <QString>
#include <exception>

// The family's general error class: every library, database and UI error
// derives from it. The message is the text shown to the user.
class PLATFORM_CORE_EXPORT Exception : public std::exception
{
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString &Message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The silent cancellation: grids and the message loop drop it without a
// message, handlers that catch any Exception still see it.
class PLATFORM_CORE_EXPORT EAbort : public Exception
{
public:
    EAbort();
    ~EAbort() override;
};

// Raised by every data-access failure; carries the server's text and, when
// known, the statement that failed and the line of its batch where that
// statement begins (from 1; 0 when not known), and SQL Server's message
// number, severity and state for the failure (number 0 when not known).
// Callers that tell failures apart go by the number: the text is in the
// server's language.
class PLATFORM_CORE_EXPORT EDatabaseError : public Exception
{
public:
    explicit EDatabaseError(QString message, QString sql = {}, int line = 0);
    // The same failure, told with the statement it happened in.
    EDatabaseError(const EDatabaseError &failure, QString sql, int line);
    EDatabaseError(const EDatabaseError &) = default;
    ~EDatabaseError() override;

    const QString &Sql() const { return m_sql; }
    int Line() const { return m_line; }
    int Number() const { return m_number; }
    int Severity() const { return m_severity; }
    int State() const { return m_state; }
    void setNumber(int number, int severity = 16, int state = 1);

private:
    QString m_sql;
    int m_line = 0;
    int m_number = 0;
    int m_severity = 16;
    int m_state = 1;
};

// `error` with its message number set; for a throw expression.
PLATFORM_CORE_EXPORT EDatabaseError numbered(EDatabaseError error, int number, int severity = 16, int state = 1);

// A value the data layer refuses as typed (too long for its field): the
// user is told as with a notice, not as with a failure.
class PLATFORM_CORE_EXPORT EValueRefused : public EDatabaseError
{
public:
    explicit EValueRefused(QString message);
    ~EValueRefused() override;
};

// Raises EAbort.
[[noreturn]] PLATFORM_CORE_EXPORT void Abort();
