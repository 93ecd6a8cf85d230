#pragma once

#include "platform_tds_export.h"
#include "login.h"
#include "packet.h"
#include "requests.h"
#include "settings.h"

#include "platform/core/resultset.h"

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace Server {
class Session;
}

namespace Tds {

class LoginThrottle;
class ReplyBuilder;
class ServerLog;
class Stream;
class TlsContext;
class TokenWriter;

// One client: its login, then its requests, each turned into calls on a
// session of its own on the server's folder. Runs on a thread of its own
// until the client leaves, breaks the protocol or the server stops.
class PLATFORM_TDS_EXPORT Connection
{
public:
    // `tls`: the server's certificate, or null when it has none.
    Connection(const Settings &settings, ServerLog &log, LoginThrottle &throttle, const TlsContext *tls,
               std::unique_ptr<Stream> stream, QString peer, quint16 spid);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Serves the client to the end; never throws.
    void serve();
    // Asks a running connection to end (from another thread): its running
    // statement is cancelled, its open transaction rolled back.
    void stop() { m_stopping = true; }

private:
    struct Prepared
    {
        QString sql;
        QStringList parameterNames;
    };

    std::optional<Message> readMessage(int timeoutMs);
    void send(const QByteArray &tokens, PacketType type = PacketType::Reply);
    // Sends the whole packets of a reply still being written, leaving at
    // least one packet's bytes for the packet that ends it.
    void sendWholePackets(QByteArray &tokens);
    void startTls(Encryption answer);
    bool cancelRequested();
    void absorbInput(int timeoutMs);

    bool negotiate();
    bool login(const Message &message);
    void refuseLogin(const QString &user, const QString &reason, int number = 18456, const QString &text = {});
    void handle(const Message &message);
    void resetSession(TokenWriter &out);
    void sqlBatch(const Message &message);
    void rpc(const Message &message);
    void transactionRequest(const Message &message);
    void noteBrowseOption(const QString &sql);

    // Runs `work` on the session, writing what it gave into `reply`; a
    // failure becomes an ERROR token. False when it failed.
    bool run(ReplyBuilder &reply, const std::function<void(BatchResult &)> &work);
    // The ENVCHANGEs for a transaction or database that the request changed.
    void reportStateChanges(TokenWriter &out);
    // A transaction the client began holds no lock until a statement runs
    // in it (as on SQL Server): BEGIN IMMEDIATE waits for that statement.
    bool inTransaction() const;
    void startPendingTransaction();
    TokenWriter reply();

    // RPC procedures (rpc.cpp).
    void call(const RpcCall &call, ReplyBuilder &reply, bool last);
    void executeSql(RpcCall &call, ReplyBuilder &reply);
    void prepare(RpcCall &call, ReplyBuilder &reply, bool execute);
    void executePrepared(RpcCall &call, ReplyBuilder &reply);
    void unprepare(RpcCall &call, ReplyBuilder &reply);
    void namedProcedure(RpcCall &call, ReplyBuilder &reply);
    void runNamed(ReplyBuilder &reply, const QString &sql, const QStringList &names, const QList<RpcParameter> &values);
    void returnOutputs(const RpcCall &call, ReplyBuilder &reply);
    void catalogProcedure(const QString &name, const RpcCall &call, ReplyBuilder &reply);
    void catalogBatch(const QString &name, const QHash<QString, QVariant> &arguments, ReplyBuilder &reply);

    // Server cursors (cursors.cpp): static, over the rows the statement gave
    // when it was opened.
    struct Cursor
    {
        ResultSet rows;
        int position = 0; // the first row of the last rowset, from 1; 0 before the first
        int rowsetSize = 1;
    };
    void cursorOpen(RpcCall &call, ReplyBuilder &reply);
    void cursorFetch(RpcCall &call, ReplyBuilder &reply);
    void cursorOption(RpcCall &call, ReplyBuilder &reply);
    void cursorClose(RpcCall &call, ReplyBuilder &reply);

    const Settings &m_settings;
    ServerLog &m_log;
    LoginThrottle &m_throttle;
    const TlsContext *m_tls;
    std::unique_ptr<Stream> m_stream;
    QString m_peer;
    quint16 m_spid;
    PacketReader m_reader;
    QList<Message> m_queued;
    quint8 m_packetId = 1;
    int m_packetSize = 4096;
    bool m_encryptedLoginOnly = false; // TLS ends after the login
    QString m_encryption = QStringLiteral("not encrypted");
    std::atomic<bool> m_stopping{false};
    bool m_attention = false;
    bool m_closed = false;
    bool m_browseInfo = false; // SET NO_BROWSETABLE ON

    QString m_user;
    QString m_loginDatabase;
    std::unique_ptr<Server::Session> m_session;
    bool m_wasInTransaction = false;
    quint64 m_transaction = 0;  // descriptor of the open transaction
    quint64 m_lastTransaction = 0;
    quint64 m_commits = 0;      // commits() when the transaction began
    bool m_beginPending = false; // begun by the client, not yet on the session
    quint64 m_pendingCommits = 0; // pending transactions committed with nothing in them
    quint64 commits() const;
    QString m_database;
    QHash<int, Prepared> m_prepared;
    int m_nextHandle = 1;
    QHash<int, Cursor> m_cursors;
    int m_nextCursor = 180150001;
};

} // namespace Tds
