#pragma once

#include "platform_tds_export.h"
#include "types.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace Tds {

class Reader;

// What ALL_HEADERS of a request say.
struct RequestHeaders
{
    quint64 transactionDescriptor = 0;
    quint32 outstandingRequests = 1;
};

// Reads ALL_HEADERS at the start of a request, leaving `r` after them.
PLATFORM_TDS_EXPORT RequestHeaders readAllHeaders(Reader &r);

// The text of a SQL_BATCH message.
PLATFORM_TDS_EXPORT QString parseSqlBatch(const QByteArray &payload, RequestHeaders *headers = nullptr);

struct RpcParameter
{
    QString name; // with its @, empty when passed by position
    bool output = false;
    bool isDefault = false;
    TypeInfo type;
    QVariant value;
};

// Procedure ids of RPC requests by id.
namespace Proc {
constexpr quint16 Cursor = 1, CursorOpen = 2, CursorPrepare = 3, CursorExecute = 4, CursorPrepExec = 5,
                  CursorUnprepare = 6, CursorFetch = 7, CursorOption = 8, CursorClose = 9, ExecuteSql = 10,
                  Prepare = 11, Execute = 12, PrepExec = 13, PrepExecRpc = 14, Unprepare = 15;
}

struct RpcCall
{
    quint16 procId = 0; // 0 when called by name
    QString procName;
    quint16 options = 0;
    QList<RpcParameter> parameters;

    // The name of a procedure called by id ("sp_executesql"), or procName.
    QString name() const;
};

// The parameter names of a definition list ("@P1 int,@P2 nvarchar(30)
// OUTPUT"), in order.
PLATFORM_TDS_EXPORT QStringList parameterNames(const QString &definitions);

// The calls of an RPC message (several may come in one, split by a batch
// flag). Values past `largestValue` bytes break the protocol.
PLATFORM_TDS_EXPORT QList<RpcCall> parseRpc(const QByteArray &payload, qsizetype largestValue,
                                            RequestHeaders *headers = nullptr);

namespace TransactionRequestType {
constexpr quint16 GetDtcAddress = 0, Propagate = 1, Begin = 5, Promote = 6, Commit = 7, Rollback = 8, Save = 9;
}

struct TransactionRequest
{
    quint16 type = 0;
    quint8 isolationLevel = 0;
    QString name;
    bool beginAnother = false; // commit or rollback, then begin a new one
    quint8 anotherIsolationLevel = 0;
    QString anotherName;
};

PLATFORM_TDS_EXPORT TransactionRequest parseTransactionRequest(const QByteArray &payload,
                                                               RequestHeaders *headers = nullptr);

} // namespace Tds
