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
    flush();
    return m_out;
}

void ReplyBuilder::done(quint16 status, quint64 rows)
{
    flush();
    m_held = Held{m_doneToken, status, rows};
}

void ReplyBuilder::message(const ServerMessage &m)
{
    flush();
    if (m.severity > 10)
        m_hadError = true;
    m_out.message(m);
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
        m_out.resultSet(set);
    } catch (const ValueError &e) {
        ServerMessage m;
        m.number = e.number;
        m.text = e.message;
        message(m);
        done(DoneStatus::Error, 0);
        return;
    }
    done(counted ? DoneStatus::Count : 0, counted ? quint64(set.rowCount()) : 0);
}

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
        upTo(end.resultSets, counted ? end.messages - 1 : end.messages, end.countShown);
        if (counted)
            m_messages = qMax(m_messages, end.messages); // its "(n rows affected)"
        // Under NOCOUNT the statement still ends with a DONE, without its count.
        if (changed)
            done(counted ? DoneStatus::Count : 0, counted ? quint64(end.rowsChanged) : 0);
    }
    upTo(result.resultSets.size(), result.messages.size(), true);
}

void ReplyBuilder::finish(quint8 doneToken, quint16 status, bool more)
{
    const quint16 moreBit = more ? DoneStatus::More : 0;
    if (std::exchange(m_hadError, false))
        status |= DoneStatus::Error;
    if (m_held && m_held->token == doneToken) {
        m_out.done(doneToken, m_held->status | status | moreBit, 0xC1, m_held->rows);
        m_held.reset();
        return;
    }
    flush();
    m_out.done(doneToken, status | moreBit, 0xC1, 0);
}

} // namespace Tds
