/*
 * Turns batch results, messages and errors into reply tokens, keeping one DONE back because only
 * finish() knows which is the last. Whatever is written next first sends the held DONE with the
 * More bit, and then done() may hold a new one. A long result set can arrive in pieces through
 * part(), which leaves it open until its last rows, a message or finish() closes it. Counters
 * remember how much of the current BatchResult is written, so results() can be called repeatedly.
 */
#include "reply.h"

#include "platform/core/exception.h"

namespace Tds {

void ReplyBuilder::flush()
{
    if (m_held) {
        m_out.done(m_held->token, m_held->status | DoneStatus::More, 0xC1, m_held->rows);
        m_held.reset();
    }
}

TokenWriter &ReplyBuilder::tokens()
{
    // Closing an open set leaves a new DONE held, so the flush has to come second.
    endParts(0);
    flush();
    return m_out;
}

void ReplyBuilder::done(quint16 status, quint64 rows)
{
    flush();
    m_held = Held{m_doneToken, status, rows};
}

// Severity above 10 is a failure, which also marks the final DONE. An informational message closes
// an open set before it is written, a failure afterwards.
void ReplyBuilder::message(const ServerMessage &m)
{
    const bool failure = m.severity > 10;
    if (!failure)
        endParts(0);
    flush();
    if (failure)
        m_hadError = true;
    m_out.message(m);
    // A failure while a result set is read ends the set after its message.
    if (failure)
        endParts(DoneStatus::Error);
}

void ReplyBuilder::endParts(quint16 status)
{
    if (!std::exchange(m_inParts, false))
        return;
    done(status, status & DoneStatus::Count ? m_partRows : 0);
}

void ReplyBuilder::streamParts(BatchResult &result)
{
    // The callback keeps references to this builder and to `result`, so both must outlive its use.
    result.partRead = [this, &result](ResultSet &rows) { part(result, rows); };
}

void ReplyBuilder::part(const BatchResult &result, ResultSet &rows)
{
    if (!m_inParts) {
        // The open set is not counted in m_resultSets, so results() later finds its last rows as
        // the next set to write.
        results(result); // what the batch gave before this statement
        flush();
        m_out.columns(rows.columns);
        m_inParts = true;
        m_partRows = 0;
    }
    try {
        m_out.rows(rows);
    } catch (const ValueError &e) {
        // m_inParts stays true here, so reporting the rethrown error also ends the set.
        rows.values.clear();
        throw numbered(EDatabaseError(e.message), e.number);
    }
    m_partRows += quint64(rows.rowCount());
    rows.values.clear();
}

void ReplyBuilder::error(const EDatabaseError &failure)
{
    ServerMessage m;
    m.number = failure.Number() == 0 ? 50000 : failure.Number();
    m.severity = failure.Severity();
    m.state = failure.State();
    m.text = failure.Message();
    message(m);
}

void ReplyBuilder::error(int number, const QString &text)
{
    ServerMessage m;
    m.number = number;
    m.text = text;
    message(m);
}

void ReplyBuilder::resultSet(const ResultSet &set, bool counted)
{
    flush();
    try {
        if (m_inParts) {
            // The last rows of a set whose parts went before.
            m_out.rows(set);
            // The count covers the whole set: parts of 1000 and 1000 rows and a last 500 give
            // 2500.
            m_partRows += quint64(set.rowCount());
            m_inParts = false;
            done(counted ? DoneStatus::Count : 0, counted ? m_partRows : 0);
            return;
        }
        m_out.resultSet(set);
    } catch (const ValueError &e) {
        // Copied first because message() clears the flag; without the copy a second DONE would
        // follow.
        const bool inParts = m_inParts; // then the message ends the set
        ServerMessage m;
        m.number = e.number;
        m.text = e.message;
        message(m);
        if (!inParts)
            done(DoneStatus::Error, 0);
        return;
    }
    done(counted ? DoneStatus::Count : 0, counted ? quint64(set.rowCount()) : 0);
}

// Only the positions go back to zero; a held DONE and a noted error stay for finish().
void ReplyBuilder::nextResult()
{
    m_resultSets = 0;
    m_messages = 0;
    m_ends = 0;
}

void ReplyBuilder::results(const BatchResult &result)
{
    const auto upTo = [&](qsizetype resultSets, qsizetype messages, bool counted) {
        while (m_messages < qMin(messages, result.messages.size())) {
            ServerMessage m;
            m.number = 0;
            m.severity = 0;
            m.text = result.messages.at(m_messages++);
            message(m);
        }
        while (m_resultSets < qMin(resultSets, result.resultSets.size()))
            resultSet(result.resultSets.at(m_resultSets++), counted);
    };
    for (; m_ends < result.statementEnds.size(); ++m_ends) {
        const BatchResult::StatementEnd &end = result.statementEnds.at(m_ends);
        const bool changed = end.rowsChanged >= 0;
        const bool counted = changed && end.countShown;
        // A statement end holds running totals, not its own counts. With 3 messages and a shown
        // count, messages go out up to the second; the third is skipped because the DONE carries
        // that number.
        upTo(end.resultSets, counted ? end.messages - 1 : end.messages, end.countShown);
        if (counted)
            m_messages = qMax(m_messages, end.messages); // its "(n rows affected)"
        // Under NOCOUNT the statement still ends with a DONE, without its count.
        if (changed)
            done(counted ? DoneStatus::Count : 0, counted ? quint64(end.rowsChanged) : 0);
    }
    // What came after the last recorded statement end.
    upTo(result.resultSets.size(), result.messages.size(), true);
}

void ReplyBuilder::finish(quint8 doneToken, quint16 status, bool more)
{
    endParts(0); // a set cut short by a cancel
    const quint16 moreBit = more ? DoneStatus::More : 0;
    // Cleared for the next reply, so hadError() must be asked before this call.
    if (std::exchange(m_hadError, false))
        status |= DoneStatus::Error;
    // A held DONE of another kind, such as DONEINPROC at the end of a call, is sent with More and
    // a new final token follows.
    if (m_held && m_held->token == doneToken) {
        m_out.done(doneToken, m_held->status | status | moreBit, 0xC1, m_held->rows);
        m_held.reset();
        return;
    }
    flush();
    m_out.done(doneToken, status | moreBit, 0xC1, 0);
}

} // namespace Tds
