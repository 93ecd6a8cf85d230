/*
 * Makes a chosen statement fail on purpose, picked by a count or by a pattern on its text. The
 * Session functions set or clear one fault shared by the whole process, and countStatement(),
 * which the executor calls before it runs a statement, throws it once and disarms it.
 */
#include "faultinjection.h"

#include "session.h"

#include "platform/core/exception.h"

#include <QMutex>
#include <QRegularExpression>

#include <atomic>

namespace Server {

namespace {

struct Fault
{
    QMutex mutex;
    std::atomic<bool> armed = false;
    int remaining = 0;           // > 0: fail when the count reaches it
    QRegularExpression pattern;  // valid and non-empty: fail the first match
    QString message;
    int number = 0;              // 0: numbered by its text, as the server's own failures
};

Fault &fault()
{
    static Fault f;
    return f;
}

QString messageOrDefault(const QString &message)
{
    return message.isEmpty() ? QStringLiteral("Injected server fault.") : message;
}

} // namespace

void Session::failStatement(int n, const QString &message)
{
    Fault &f = fault();
    QMutexLocker lock(&f.mutex);
    f.remaining = qMax(1, n);
    f.pattern = QRegularExpression();
    f.message = messageOrDefault(message);
    f.number = 0;
    f.armed = true;
}

void Session::failStatementMatching(const QRegularExpression &pattern, const QString &message, int number)
{
    Fault &f = fault();
    QMutexLocker lock(&f.mutex);
    f.remaining = 0;
    f.pattern = pattern;
    f.message = messageOrDefault(message);
    f.number = number;
    // An empty pattern would match any statement, so it leaves the fault disarmed, as an invalid
    // one does.
    f.armed = pattern.isValid() && !pattern.pattern().isEmpty();
}

void Session::clearStatementFault()
{
    Fault &f = fault();
    QMutexLocker lock(&f.mutex);
    f.armed = false;
    f.remaining = 0;
    f.pattern = QRegularExpression();
}

namespace Internal {

void countStatement(const QString &statement)
{
    Fault &f = fault();
    // Read without the lock to keep the usual case cheap, then tested again under it, as another
    // thread may have used up the fault meanwhile.
    if (!f.armed)
        return;
    QMutexLocker lock(&f.mutex);
    if (!f.armed)
        return;
    // With remaining = 3 the counts go 2, 1, 0, and the third statement fails.
    const bool fires = f.remaining > 0 ? --f.remaining == 0 : f.pattern.match(statement).hasMatch();
    if (!fires)
        return;
    f.armed = false;
    throw numbered(EDatabaseError(f.message, statement), f.number);
}

} // namespace Internal

} // namespace Server
