/*
 * Decodes client requests that run something: SQL batches, procedure calls and transaction
 * requests. Each of the three parsers first has readAllHeaders() take the header block at the
 * front, hands its content out if the caller passed a pointer, and reads its own layout from where
 * that block ends. Reading is strictly sequential, so the order of the reads is the wire format.
 * parameterNames() and RpcCall::name() help to interpret a call once it is decoded.
 */
#include "requests.h"

#include "wire.h"

#include <algorithm>

namespace Tds {

namespace {

constexpr int kMostParameters = 2100; // SQL Server's limit of parameters per call
constexpr quint8 kBatchFlag = 0x80;
constexpr quint8 kNoExecFlag = 0xFF;
constexpr quint8 kStatusByReference = 0x01;
constexpr quint8 kStatusDefault = 0x02;

} // namespace

// Leaves the reader just past the header block, where the request itself begins.
RequestHeaders readAllHeaders(Reader &r)
{
    RequestHeaders h;
    const qsizetype start = r.position();
    const quint32 total = r.u32();
    // The total includes its own 4 bytes, which are already read, hence the 4 added back to what
    // remains.
    if (total < 4 || qsizetype(total) > r.remaining() + 4)
        throw ProtocolError(QStringLiteral("ALL_HEADERS of %1 bytes in a request of %2.").arg(total).arg(r.remaining() + 4));
    const qsizetype end = start + total;
    while (r.position() < end) {
        const quint32 length = r.u32();
        // A header's length counts itself, so 4 bytes of length and 2 of type make 6 the least.
        // That minimum also guarantees the loop moves forward.
        if (length < 6 || r.position() - 4 + qsizetype(length) > end)
            throw ProtocolError(QStringLiteral("A request header of %1 bytes outside ALL_HEADERS.").arg(length));
        const qsizetype next = r.position() - 4 + length;
        const quint16 type = r.u16();
        // 18 bytes are length 4, type 2, descriptor 8 and request count 4; a block with this
        // header alone has a total of 22.
        if (type == 2 && length >= 18) { // transaction descriptor
            h.transactionDescriptor = r.u64();
            h.outstandingRequests = r.u32();
        }
        // Jumps by the declared length, which passes over unknown types and any extra bytes in a
        // known one.
        r.seek(next);
    }
    return h;
}

QString parseSqlBatch(const QByteArray &payload, RequestHeaders *headers)
{
    Reader r(payload);
    const RequestHeaders h = readAllHeaders(r);
    if (headers)
        *headers = h;
    // The text is UTF-16, so an odd byte count means it was cut or misframed.
    if (r.remaining() % 2 != 0)
        throw ProtocolError(QStringLiteral("A SQL batch of an odd number of bytes."));
    return r.ucs2(r.remaining() / 2);
}

// The names of "@P1 int,@P2 nvarchar(30) OUTPUT", in order.
QStringList parameterNames(const QString &definitions)
{
    QStringList names;
    // Commas inside parentheses belong to a type: "@P1 decimal(10,2),@P2 int" splits once and
    // gives @P1 and @P2. A stray closing parenthesis cannot take the depth below zero.
    int depth = 0;
    qsizetype start = 0;
    const auto add = [&](qsizetype end) {
        const QString part = definitions.mid(start, end - start).trimmed();
        // The name ends at the first blank, or is the whole part when there is none. Empty parts,
        // as after a trailing comma, add no name.
        const auto blank = std::find_if(part.cbegin(), part.cend(), [](QChar c) { return c.isSpace(); });
        if (!part.isEmpty())
            names << part.first(blank - part.cbegin());
    };
    for (qsizetype i = 0; i < definitions.size(); ++i) {
        const QChar c = definitions.at(i);
        if (c == u'(')
            ++depth;
        else if (c == u')')
            depth = qMax(0, depth - 1);
        else if (c == u',' && depth == 0) {
            add(i);
            start = i + 1;
        }
    }
    add(definitions.size());
    return names;
}

// Gives one name for a call whether the client sent text or a number; 0 means text was sent. An
// unknown number still yields a readable name.
QString RpcCall::name() const
{
    switch (procId) {
    case 0: return procName;
    case Proc::Cursor: return QStringLiteral("sp_cursor");
    case Proc::CursorOpen: return QStringLiteral("sp_cursoropen");
    case Proc::CursorPrepare: return QStringLiteral("sp_cursorprepare");
    case Proc::CursorExecute: return QStringLiteral("sp_cursorexecute");
    case Proc::CursorPrepExec: return QStringLiteral("sp_cursorprepexec");
    case Proc::CursorUnprepare: return QStringLiteral("sp_cursorunprepare");
    case Proc::CursorFetch: return QStringLiteral("sp_cursorfetch");
    case Proc::CursorOption: return QStringLiteral("sp_cursoroption");
    case Proc::CursorClose: return QStringLiteral("sp_cursorclose");
    case Proc::ExecuteSql: return QStringLiteral("sp_executesql");
    case Proc::Prepare: return QStringLiteral("sp_prepare");
    case Proc::Execute: return QStringLiteral("sp_execute");
    case Proc::PrepExec: return QStringLiteral("sp_prepexec");
    case Proc::PrepExecRpc: return QStringLiteral("sp_prepexecrpc");
    case Proc::Unprepare: return QStringLiteral("sp_unprepare");
    default: return QStringLiteral("procedure %1").arg(procId);
    }
}

QList<RpcCall> parseRpc(const QByteArray &payload, qsizetype largestValue, RequestHeaders *headers)
{
    Reader r(payload);
    const RequestHeaders h = readAllHeaders(r);
    if (headers)
        *headers = h;
    QList<RpcCall> calls;
    // One request may hold several calls. A separator after the last one adds no empty call, since
    // the loop ends with the payload.
    while (!r.atEnd()) {
        RpcCall call;
        const quint16 nameLength = r.u16();
        // 0xFFFF in place of a name length says that a procedure number follows.
        if (nameLength == 0xFFFF)
            call.procId = r.u16();
        else
            call.procName = r.ucs2(nameLength);
        call.options = r.u16();
        while (!r.atEnd()) {
            // Looks at the byte without consuming it: it is either a separator or the name length
            // of the next parameter. This relies on the reader's position being an index into the
            // payload.
            const quint8 next = quint8(payload.at(r.position()));
            if (next == kBatchFlag || next == kNoExecFlag) {
                r.u8();
                break;
            }
            // Checked before the parameter is read, so 2100 pass and the next one is refused.
            if (call.parameters.size() >= kMostParameters)
                throw ProtocolError(QStringLiteral("A call with more than %1 parameters.").arg(kMostParameters));
            RpcParameter p;
            p.name = r.bVarchar();
            const quint8 status = r.u8();
            p.output = status & kStatusByReference;
            p.isDefault = status & kStatusDefault;
            // The type has to be read first, as it tells readValue() how the value is laid out.
            p.type = readTypeInfo(r);
            p.value = readValue(r, p.type, largestValue);
            call.parameters.append(std::move(p));
        }
        calls.append(std::move(call));
    }
    return calls;
}

TransactionRequest parseTransactionRequest(const QByteArray &payload, RequestHeaders *headers)
{
    Reader r(payload);
    const RequestHeaders h = readAllHeaders(r);
    if (headers)
        *headers = h;
    TransactionRequest t;
    t.type = r.u16();
    switch (t.type) {
    case TransactionRequestType::Begin:
        t.isolationLevel = r.u8();
        t.name = r.bVarchar();
        break;
    case TransactionRequestType::Commit:
    case TransactionRequestType::Rollback:
        t.name = r.bVarchar();
        // The flag byte may be missing. Only when its low bit is set do the level and name of a
        // follow-on transaction come after it.
        if (!r.atEnd() && (r.u8() & 0x01)) {
            t.beginAnother = true;
            t.anotherIsolationLevel = r.u8();
            t.anotherName = r.bVarchar();
        }
        break;
    case TransactionRequestType::Save: t.name = r.bVarchar(); break;
    // Other types come back with only the type filled in, so the caller must decide what to do
    // with them.
    default: break;
    }
    return t;
}

} // namespace Tds
