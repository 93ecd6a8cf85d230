#pragma once

#include "platform_tds_export.h"
#include "tokens.h"

#include "platform/core/resultset.h"

class EDatabaseError;

#include <optional>

namespace Tds {

// Writes what a batch gave as tokens, in the order it came: messages as
// INFO, result sets with their rows, and a DONE (or DONEINPROC inside a
// call) after each result set and each statement that changed rows. The
// last DONE is held back so that finish() can make it the final one.
class PLATFORM_TDS_EXPORT ReplyBuilder
{
public:
    explicit ReplyBuilder(TokenWriter &out) : m_out(out) {}

    // DONEINPROC instead of DONE: the statements of a procedure call.
    void setInProcedure(bool inProcedure) { m_doneToken = inProcedure ? Token::DoneInProc : Token::Done; }
    // Writes result sets and messages of `result` not written yet.
    void results(const BatchResult &result);
    void message(const ServerMessage &m);
    // A failure with its message number (50000 when it has none).
    void error(const EDatabaseError &failure);
    void error(int number, const QString &text);
    // Any other token: the held DONE goes first.
    TokenWriter &tokens();
    // Ends the reply with `doneToken`, adding `status` bits: the DONE held
    // back if there is one and it is of that kind, else a new one.
    void finish(quint8 doneToken, quint16 status, bool more = false);
    // Forgets what was written of the current batch result (a new one comes).
    void nextResult();
    // Writes a part of a result set that `result`'s statement is still
    // reading (see BatchResult::partRead), after what came before it in
    // the batch; takes the part's rows. The set's last rows follow with
    // results(), or an error ends it.
    void part(const BatchResult &result, ResultSet &part);
    // Has `result` hand its long result sets over in parts as they are read.
    void streamParts(BatchResult &result);
    bool hadError() const { return m_hadError; }

private:
    void flush();
    void done(quint16 status, quint64 rows);
    // Ends a result set whose parts were written, with a DONE of `status`.
    void endParts(quint16 status);
    // `counted`: its DONE carries the row count (not under NOCOUNT).
    void resultSet(const ResultSet &set, bool counted);

    TokenWriter &m_out;
    quint8 m_doneToken = Token::Done;
    struct Held
    {
        quint8 token;
        quint16 status;
        quint64 rows;
    };
    std::optional<Held> m_held;
    qsizetype m_resultSets = 0;
    qsizetype m_messages = 0;
    qsizetype m_ends = 0;
    bool m_hadError = false;
    bool m_inParts = false;   // a result set's parts are written, its end is not
    quint64 m_partRows = 0;
};

} // namespace Tds
