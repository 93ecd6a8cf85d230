// Server cursors (sp_cursoropen, sp_cursorfetch, sp_cursoroption,
// sp_cursorclose), as ODBC drivers use them for scrollable statements: the
// statement runs when the cursor opens and its rows are kept, a static
// cursor; fetches hand out rowsets of them.

#include "connection.h"

#include "reply.h"
#include "tokens.h"

#include "platform/core/exception.h"
#include "platform/server/session.h"

namespace Tds {

namespace {

// Counted for each connection; cursorOpen refuses a further open before its statement runs.
constexpr int kMostCursors = 1024;
constexpr int kLargestRowset = 100000;

namespace Fetch {
// One bit for each kind of fetch. Info lies above 0xFF, so cursorFetch tests it by itself, and
// masks the rest with 0xFF for its switch.
constexpr int First = 0x01, Next = 0x02, Previous = 0x04, Last = 0x08, Absolute = 0x10, Relative = 0x20, Refresh = 0x80,
              Info = 0x100;
}

// Set in the scroll option when parameter declarations and values follow the five fixed
// parameters. It is taken off again before the option is returned to the client.
constexpr int kParameterized = 0x1000;
constexpr int kStatic = 0x0008;

// Reads a parameter by position. One that is missing, null or not convertible to an int gives the
// fallback, so callers need no checks of their own.
int intParameter(const RpcCall &c, qsizetype at, int fallback)
{
    if (at >= c.parameters.size() || c.parameters.at(at).value.isNull())
        return fallback;
    bool ok = false;
    const int v = c.parameters.at(at).value.toInt(&ok);
    return ok ? v : fallback;
}

// Overwrites the call's own parameter, type included, so the value goes back as a four-byte
// integer whatever type the client sent. A position the client left out is skipped.
void setOutput(RpcCall &c, qsizetype at, int value)
{
    if (at < c.parameters.size()) {
        RpcParameter &p = c.parameters[at];
        p.value = value;
        p.type = TypeInfo{};
        p.type.code = Type::IntN;
        p.type.length = 4;
    }
}

} // namespace

// Parameters by position: 0 the cursor id (out), 1 the statement, 2 the scroll option, 3 the
// concurrency option, 4 the row count (out), 5 the declarations, 6 onwards the values. Options 2
// and 3 are read and then written back. Every EDatabaseError inside ends as an error in the reply,
// with no cursor stored.
void Connection::cursorOpen(RpcCall &c, ReplyBuilder &reply)
{
    try {
        if (c.parameters.size() < 2 || c.parameters.at(1).value.isNull())
            throw numbered(EDatabaseError(QStringLiteral("Procedure or function 'sp_cursoropen' expects parameter '@stmt', which was not supplied.")), 201);
        if (m_cursors.size() >= kMostCursors)
            throw EDatabaseError(QStringLiteral("A connection may hold %1 cursors at most: close some first.").arg(kMostCursors));
        const QString sql = c.parameters.at(1).value.toString();
        const int scroll = intParameter(c, 2, kStatic);
        const int concurrency = intParameter(c, 3, 1);
        QStringList names;
        QList<RpcParameter> values;
        if (scroll & kParameterized) {
            names = parameterNames(c.parameters.size() > 5 ? c.parameters.at(5).value.toString() : QString());
            values = c.parameters.mid(6);
        }
        BatchResult result;
        bool ok = true;
        QList<std::pair<QString, QVariant>> named;
        for (qsizetype i = 0; i < values.size(); ++i) {
            // A value's own name wins, then the declared name at the same position: a second value
            // without a name takes the second declared one. The "@" is added where the name lacks
            // it.
            const QString name = !values.at(i).name.isEmpty() ? values.at(i).name : i < names.size() ? names.at(i) : QString();
            named.append({name.startsWith(u'@') ? name : u'@' + name, values.at(i).value});
        }
        try {
            m_session->executeNamed(sql, named, result);
        } catch (const EDatabaseError &) {
            // What the statement gave before it failed is sent first; the rethrow then lets the
            // outer handler add the error after it.
            ok = false;
            reply.results(result);
            throw;
        }
        if (ok && result.resultSets.isEmpty()) {
            // A statement without rows (an insert) runs, and no cursor is made.
            noteBrowseOption(sql);
            reply.results(result);
            setOutput(c, 0, 0);
            setOutput(c, 2, scroll & ~kParameterized);
            setOutput(c, 3, concurrency);
            // A negative count is reported as 0.
            setOutput(c, 4, int(qMax<qint64>(result.rowsAffected, 0)));
            return;
        }
        Cursor cursor;
        // Only the first result set is kept for fetching.
        cursor.rows = result.resultSets.first();
        // Ids only count up, so an id that was closed is not handed out again on this connection.
        const int id = m_nextCursor++;
        reply.tokens().columns(cursor.rows.columns);
        // Counted before the move below, which leaves `cursor` without its rows.
        const int rows = cursor.rows.rowCount();
        m_cursors.insert(id, std::move(cursor));
        setOutput(c, 0, id);
        // With no type bit among the low twelve, the client is told static: 0x1000 comes back as
        // 0x0008, while 0x1001 comes back as 0x0001.
        setOutput(c, 2, (scroll & ~kParameterized & 0xFFF) == 0 ? kStatic : (scroll & ~kParameterized));
        setOutput(c, 3, concurrency);
        setOutput(c, 4, rows);
    } catch (const EDatabaseError &e) {
        reply.error(e);
    }
}

// Works out the first row of the wanted rowset from the stored position, saves the new position
// and size, then writes the rows. Rows count from 1; position 0 is before the first row and total
// + 1 after the last.
void Connection::cursorFetch(RpcCall &c, ReplyBuilder &reply)
{
    const int id = intParameter(c, 0, 0);
    const auto it = m_cursors.find(id);
    if (it == m_cursors.end()) {
        reply.error(16916, QStringLiteral("A cursor with the ID %1 does not exist.").arg(id));
        return;
    }
    // A reference into the hash, so the new position and size last until the next fetch.
    Cursor &cursor = *it;
    const int total = cursor.rows.rowCount();
    const int type = intParameter(c, 1, Fetch::Next);
    // Reports position and row count through the outputs; the cursor does not move and no rows are
    // sent.
    if (type & Fetch::Info) {
        setOutput(c, 2, cursor.position);
        setOutput(c, 3, total);
        return;
    }
    const int n = intParameter(c, 2, 0);
    const int size = qBound(1, intParameter(c, 3, cursor.rowsetSize), kLargestRowset);
    int start = cursor.position;
    switch (type & 0xFF) {
    case Fetch::First: start = 1; break;
    // Steps over the rowset handed out last, so it uses the stored size and not the one asked for
    // now: from position 1 with a stored size of 10, the next start is 11 even if this fetch wants
    // 5 rows.
    case Fetch::Next: start = cursor.position == 0 ? 1 : cursor.position + cursor.rowsetSize; break;
    case Fetch::Previous: start = cursor.position - size; break;
    // 25 rows with a size of 10 start at 16; 3 rows start at 1.
    case Fetch::Last: start = qMax(1, total - size + 1); break;
    // A negative number counts from the end: with 25 rows, -1 is row 25. Zero stands before the
    // first row.
    case Fetch::Absolute: start = n > 0 ? n : n < 0 ? total + n + 1 : 0; break;
    case Fetch::Relative: start = cursor.position + n; break;
    case Fetch::Refresh: break;
    default: reply.error(50000, QStringLiteral("The fetch type %1 is not supported.").arg(type)); return;
    }
    // Stored only after the switch, because Next needs the previous size.
    cursor.rowsetSize = size;
    // Before the first row or after the last: an empty rowset there.
    cursor.position = qBound(0, start, total + 1);
    ResultSet rowset;
    rowset.columns = cursor.rows.columns;
    const int columns = rowset.columnCount();
    // Tests the start before it was clamped, so one below 1 gives no rows. The last rowset may be
    // short: start 21, size 10 and 25 rows give rows 21 to 25.
    if (start >= 1) {
        for (int row = start; row < start + size && row <= total; ++row)
            for (int col = 0; col < columns; ++col)
                rowset.values.append(cursor.rows.value(row - 1, col));
    }
    TokenWriter &out = reply.tokens();
    // The rows only: the client knows the columns from the open.
    out.columns({});
    try {
        out.rows(rowset);
    } catch (const ValueError &e) {
        // A value that cannot be written becomes a message in the reply; the cursor has already
        // moved by then.
        ServerMessage m;
        m.number = e.number;
        m.text = e.message;
        reply.message(m);
    }
}

// Checks only that the cursor exists; the option and its value are not read.
void Connection::cursorOption(RpcCall &c, ReplyBuilder &reply)
{
    const int id = intParameter(c, 0, 0);
    if (!m_cursors.contains(id))
        reply.error(16916, QStringLiteral("A cursor with the ID %1 does not exist.").arg(id));
}

// Removing the entry also frees the rows kept for it.
void Connection::cursorClose(RpcCall &c, ReplyBuilder &reply)
{
    const int id = intParameter(c, 0, 0);
    if (!m_cursors.remove(id))
        reply.error(16916, QStringLiteral("A cursor with the ID %1 does not exist.").arg(id));
}

} // namespace Tds
