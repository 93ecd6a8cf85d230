/*
 * Serves one TDS client from its first packet to the end of its session. A connection first
 * settles encryption and the login, which opens the database session, and then answers one request
 * at a time until the client leaves or the server stops. While a statement runs, the session calls
 * back to look for new input, so a cancel is noticed at once and other messages wait in a queue. A
 * transaction begun by a client request is only marked as pending and starts with the first work
 * done in it. Before a reply ends, changes of transaction and database since the last report are
 * written into it, so client and server agree on the state.
 */
#include "connection.h"

#include "catalog.h"
#include "reply.h"
#include "services.h"
#include "stream.h"
#include "tls.h"
#include "tokens.h"
#include "wire.h"

#include "platform/core/exception.h"
#include "platform/core/tsql.h"
#include "platform/server/logins.h"
#include "platform/server/session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

namespace Tds {

namespace {

// Limits what a client can make the reader collect before it has logged in; login() swaps in the
// larger limit for requests.
constexpr qsizetype kLargestLogin = 128 * 1024;
constexpr qsizetype kReadChunk = 64 * 1024;
// How much of a long reply is written before its whole packets go out.
constexpr qsizetype kSpillBytes = 64 * 1024;
constexpr quint32 kTds72 = 0x72090002;
const QString kProgram = QStringLiteral("hqserver");
const QString kLanguage = QStringLiteral("us_english");

QByteArray descriptor(quint64 id)
{
    Writer w;
    w.u64(id);
    return w.take();
}

QString firstDatabase(const QString &folder)
{
    // Sorted by name, so the choice does not depend on the order of the directory; "sales.db"
    // gives "sales", and a folder without databases an empty string.
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    return files.isEmpty() ? QString() : files.first().chopped(3);
}

} // namespace

// With encryption off the TLS context is dropped here, so negotiate() sees the same null pointer
// as for a server without a certificate.
Connection::Connection(const Settings &settings, ServerLog &log, LoginThrottle &throttle, const TlsContext *tls,
                       std::unique_ptr<Stream> stream, QString peer, quint16 spid)
    : m_settings(settings),
      m_log(log),
      m_throttle(throttle),
      m_tls(settings.encryption == EncryptionMode::Off ? nullptr : tls),
      m_stream(std::move(stream)),
      m_peer(std::move(peer)),
      m_spid(spid),
      m_reader(settings.largestPacket, kLargestLogin)
{
}

Connection::~Connection() = default;

void Connection::serve()
{
    try {
        if (negotiate()) {
            while (!m_stopping && !m_closed) {
                const std::optional<Message> message = readMessage(-1);
                if (!message)
                    break;
                handle(*message);
            }
        }
    } catch (const ProtocolError &e) {
        m_log.line(QStringLiteral("connection from %1%2 closed: %3")
                       .arg(m_peer, m_user.isEmpty() ? QString() : QStringLiteral(" (login %1)").arg(m_user),
                            QString::fromUtf8(e.what())));
    } catch (const std::exception &e) {
        m_log.line(QStringLiteral("connection from %1 failed: %2").arg(m_peer, QString::fromUtf8(e.what())));
    }
    // Rolled back here rather than left to the session's destructor, so that the log tells of it.
    // The session is null when the login never succeeded.
    if (m_session && m_session->inTransaction()) {
        try {
            m_session->rollback();
            m_log.line(QStringLiteral("login %1 from %2 left inside a transaction: rolled back").arg(m_user, m_peer));
        } catch (const std::exception &) {
            // Closing the session rolls back as well.
        }
    }
    m_session.reset();
}

std::optional<Message> Connection::readMessage(int timeoutMs)
{
    // Messages that came in while a statement ran are older than anything still in the reader, so
    // they go first.
    if (!m_queued.isEmpty())
        return m_queued.takeFirst();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (std::optional<Message> m = m_reader.next())
            return m;
        // Without a time limit the read wakes every second to look at m_stopping. With one, it
        // waits for what is left: of 5000 ms, 3800 after 1200 have passed.
        const int left = timeoutMs < 0 ? 1000 : int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
        char buffer[kReadChunk];
        const qsizetype n = m_stream->read(buffer, sizeof buffer, left);
        // Zero bytes means the client has closed the connection; a negative count means nothing
        // came in time, which is an error only when the caller set a limit.
        if (n == 0)
            return std::nullopt;
        if (n < 0) {
            if (m_stopping)
                return std::nullopt;
            if (timeoutMs >= 0 && clock.elapsed() >= timeoutMs)
                throw ProtocolError(QStringLiteral("The login did not finish within %1 s.").arg(timeoutMs / 1000.0));
            continue;
        }
        m_reader.append(buffer, n);
    }
}

void Connection::absorbInput(int timeoutMs)
{
    char buffer[kReadChunk];
    const qsizetype n = m_stream->read(buffer, sizeof buffer, timeoutMs);
    if (n == 0) {
        m_closed = true;
        return;
    }
    if (n < 0)
        return;
    m_reader.append(buffer, n);
    // Takes out every complete message and leaves a partial one in the reader. A cancel becomes a
    // flag instead of joining the queue, since it concerns the statement running now, not a later
    // one.
    while (std::optional<Message> m = m_reader.next()) {
        if (m->type == PacketType::Attention)
            m_attention = true;
        else
            m_queued.append(std::move(*m));
    }
}

// Asked by the session while a statement runs.
bool Connection::cancelRequested()
{
    // The flags stay set until the request is over, so once the answer is yes it needs no further
    // reading.
    if (m_stopping || m_closed || m_attention)
        return true;
    try {
        if (m_stream->hasInput())
            absorbInput(0);
    } catch (const ProtocolError &) {
        // The error is not thrown through the running statement: marking the connection closed
        // cancels the statement and also ends the loop in serve().
        m_closed = true;
    }
    return m_stopping || m_closed || m_attention;
}

void Connection::send(const QByteArray &tokens, PacketType type)
{
    m_stream->write(packetize(type, tokens, m_packetSize, m_spid, &m_packetId));
}

void Connection::sendWholePackets(QByteArray &tokens)
{
    const qsizetype chunk = m_packetSize - kHeaderSize;
    // Keeps at least one byte back, so the closing send() always has data for the packet that ends
    // the message. With a chunk of 4088 bytes, 65536 bytes send 16 chunks (65408) and keep 128;
    // exactly 8176 send one chunk and keep the other.
    const qsizetype whole = (tokens.size() - 1) / chunk * chunk;
    if (whole <= 0)
        return;
    // The last argument leaves the message open: more packets of the same reply follow, numbered
    // on through m_packetId.
    m_stream->write(packetize(PacketType::Reply, QByteArrayView(tokens).first(whole), m_packetSize, m_spid, &m_packetId, false));
    tokens.remove(0, whole);
}

// The TLS handshake, carried inside PRELOGIN packets both ways; then the
// connection's bytes are TLS records, for the login alone when the client
// asked for no more.
void Connection::startTls(Encryption answer)
{
    auto tls = std::make_unique<TlsSession>(*m_tls);
    for (;;) {
        const std::optional<Message> m = readMessage(m_settings.loginTimeoutMs);
        if (!m)
            throw ProtocolError(QStringLiteral("The client left during the TLS handshake."));
        if (m->type != PacketType::Prelogin)
            throw ProtocolError(QStringLiteral("A message of type 0x%1 inside the TLS handshake.").arg(quint8(m->type), 2, 16, QLatin1Char('0')));
        const bool done = tls->handshake(m->payload);
        const QByteArray out = tls->output();
        // Sent even in the round that completes the handshake, and before m_stream is wrapped
        // below: the client still expects these bytes inside PRELOGIN packets, not as TLS records.
        if (!out.isEmpty())
            send(out, PacketType::Prelogin);
        if (done)
            break;
    }
    // In PRELOGIN "off" still encrypts the login message; only "not supported" means no TLS at
    // all, and then this method is not called.
    m_encryptedLoginOnly = answer == Encryption::Off;
    m_encryption = (m_encryptedLoginOnly ? QStringLiteral("login encrypted, %1") : QStringLiteral("encrypted, %1")).arg(tls->cipher());
    m_stream = std::make_unique<TlsStream>(std::move(m_stream), std::move(tls));
}

bool Connection::negotiate()
{
    std::optional<Message> first = readMessage(m_settings.loginTimeoutMs);
    if (!first)
        return false;
    if (first->type == PacketType::Prelogin) {
        const Prelogin p = parsePrelogin(first->payload);
        // Without a certificate no encryption is offered: the login and
        // the session cross the network as they are.
        Encryption answer = Encryption::NotSupported;
        try {
            answer = negotiateEncryption(p.encryption, m_tls != nullptr, m_settings.encryption == EncryptionMode::Required);
        } catch (const ProtocolError &e) {
            m_log.line(QStringLiteral("connection from %1 refused: %2").arg(m_peer, QString::fromUtf8(e.what())));
            return false;
        }
        send(preloginReply(answer));
        if (answer != Encryption::NotSupported)
            startTls(answer);
        // After a PRELOGIN the login is the next message, read through TLS if startTls() has
        // replaced the stream.
        first = readMessage(m_settings.loginTimeoutMs);
        if (!first)
            return false;
    } else if (m_settings.encryption == EncryptionMode::Required) {
        m_log.line(QStringLiteral("connection from %1 refused: it logs in without PRELOGIN, so without encryption").arg(m_peer));
        return false;
    }
    // The flag is set only by startTls(), which also puts the TlsStream in place, so the cast
    // holds. The switch back has to come after the login is read and before its reply is written,
    // as that reply already goes in the clear.
    if (m_encryptedLoginOnly) {
        // The login came encrypted; the session goes on in the clear.
        m_stream = static_cast<TlsStream *>(m_stream.get())->release();
        m_encryptedLoginOnly = false;
    }
    if (first->type != PacketType::Login7)
        throw ProtocolError(QStringLiteral("A message of type 0x%1 where a login belongs.").arg(quint8(first->type), 2, 16, QLatin1Char('0')));
    return login(*first);
}

void Connection::refuseLogin(const QString &user, const QString &reason, int number, const QString &text)
{
    // The reason goes to the log alone. The client gets the general text unless the caller passes
    // one, so a wrong name and a wrong password look the same to it.
    m_throttle.failed(m_peer);
    m_log.line(QStringLiteral("login failed for '%1' from %2: %3").arg(user, m_peer, reason));
    TokenWriter out = reply();
    ServerMessage m;
    m.number = number;
    m.severity = 14;
    m.text = text.isEmpty() ? QStringLiteral("Login failed for user '%1'.").arg(user) : text;
    out.message(m);
    out.done(Token::Done, DoneStatus::Error, 0, 0);
    send(out.take());
}

bool Connection::login(const Message &message)
{
    const Login7 l = parseLogin7(message.payload);
    // The top byte decides: 0x71000001 is refused, while 0x72080000 passes although it is below
    // kTds72.
    if (l.tdsVersion < kTds72 && (l.tdsVersion & 0xff000000) < 0x72000000) {
        refuseLogin(l.userName, QStringLiteral("TDS version 0x%1 is older than 7.2").arg(l.tdsVersion, 8, 16, QLatin1Char('0')),
                    18456, QStringLiteral("This server speaks TDS 7.2 to 7.4; the client asked for an older version."));
        return false;
    }
    if (l.integratedSecurity) {
        refuseLogin(l.userName, QStringLiteral("integrated security"), 18452,
                    QStringLiteral("Login failed. The login is from an untrusted domain and cannot be used with Integrated "
                                   "authentication. This server takes SQL Server logins only (user name and password)."));
        return false;
    }
    if (const int delay = m_throttle.delayMs(m_peer); delay > 0)
        QThread::msleep(ulong(delay));
    // The slot is held only inside the lambda, for the password check itself, and is free again
    // before the database is opened.
    const std::optional<Server::Logins::Login> known = [&] {
        LoginThrottle::HashSlot slot(m_throttle);
        return Server::Logins::verify(m_settings.folder, l.userName, l.password);
    }();
    if (!known) {
        refuseLogin(l.userName, QStringLiteral("wrong name or password"));
        return false;
    }
    // Reached only once the old password has been verified. If the change fails, the whole login
    // is refused.
    if (!l.newPassword.isEmpty()) {
        try {
            Server::Logins::changePassword(m_settings.folder, known->name, l.newPassword, l.password);
        } catch (const EDatabaseError &e) {
            refuseLogin(l.userName, e.Message());
            return false;
        }
    }
    // The first name that is not empty wins: the client's, the login's default, the server's
    // default, then the first file in the folder.
    QString database = l.database;
    if (database.isEmpty())
        database = known->defaultDatabase;
    if (database.isEmpty())
        database = m_settings.defaultDatabase;
    if (database.isEmpty())
        database = firstDatabase(m_settings.folder);
    try {
        m_session = std::make_unique<Server::Session>(m_settings.folder, database);
    } catch (const EDatabaseError &e) {
        m_throttle.failed(m_peer);
        m_log.line(QStringLiteral("login failed for '%1' from %2: %3").arg(l.userName, m_peer, e.Message()));
        TokenWriter out = reply();
        ServerMessage open;
        open.number = 4060;
        open.severity = 11;
        open.text = QStringLiteral("Cannot open database \"%1\" requested by the login. The login failed.").arg(database);
        out.message(open);
        ServerMessage failed;
        failed.number = 18456;
        failed.severity = 14;
        failed.text = QStringLiteral("Login failed for user '%1'.").arg(l.userName);
        out.message(failed);
        out.done(Token::Done, DoneStatus::Error, 0, 0);
        send(out.take());
        return false;
    }
    // Counted as a success only now that the database is open too; a failure to open it counts
    // against the peer like a wrong password.
    m_throttle.succeeded(m_peer);
    m_session->setBusyTimeout(m_settings.busyTimeoutMs);
    // The callback holds this connection's pointer, so the session must not outlive the
    // connection.
    m_session->setCancelCheck([this] { return cancelRequested(); });
    m_user = known->name;
    m_database = m_loginDatabase = m_session->currentDatabase();

    // Zero asks for the default of 4096. The cap is applied while the number is still unsigned, so
    // a huge value cannot turn negative as an int.
    const int asked = l.packetSize == 0 ? 4096 : int(qMin<quint32>(l.packetSize, quint32(kLargestPacket)));
    const int packetSize = qBound(kSmallestPacket, asked, m_settings.largestPacket);
    TokenWriter out = reply();
    out.envChange(EnvChange::Database, m_database, QStringLiteral("master"));
    ServerMessage changed;
    changed.number = 5701;
    changed.severity = 0;
    changed.state = 2;
    changed.text = QStringLiteral("Changed database context to '%1'.").arg(m_database);
    out.message(changed);
    out.envChangeBytes(EnvChange::SqlCollation, serverCollation(), {});
    out.envChange(EnvChange::Language, kLanguage, {});
    ServerMessage language;
    language.number = 5703;
    language.severity = 0;
    language.text = QStringLiteral("Changed language setting to %1.").arg(kLanguage);
    out.message(language);
    // A client newer than 7.4 is answered with 7.4; an older one gets its own version back.
    out.loginAck(kProgram, qMin(l.tdsVersion, kTds74) >= kTds74 ? kTds74 : l.tdsVersion);
    out.envChange(EnvChange::PacketSize, QString::number(packetSize), QString::number(m_packetSize));
    out.done(Token::Done, DoneStatus::Final, 0, 0);
    send(out.take());
    // Changed only after the login reply has gone out in packets of the old size; the client
    // switches on reading the PacketSize change in it.
    m_packetSize = packetSize;
    m_reader = PacketReader(packetSize, m_settings.largestRequest);
    m_log.line(QStringLiteral("login '%1' from %2 (%3) to %4, spid %5, %6")
                   .arg(m_user, m_peer, l.appName.isEmpty() ? QStringLiteral("no program name") : l.appName, m_database)
                   .arg(m_spid)
                   .arg(m_encryption));
    return true;
}

TokenWriter Connection::reply()
{
    TokenWriter out(m_settings.serverName);
    // The browse option is read when the writer is made, so a batch that changes it affects the
    // next reply, not its own.
    out.setBrowseInfo(m_browseInfo);
    out.setSpill([this](QByteArray &tokens) { sendWholePackets(tokens); }, kSpillBytes);
    return out;
}

void Connection::handle(const Message &message)
{
    // A cancel belongs to one request; a flag left over would stop the next statement as soon as
    // it asks.
    m_attention = false;
    switch (message.type) {
    case PacketType::SqlBatch: sqlBatch(message); break;
    case PacketType::Rpc: rpc(message); break;
    case PacketType::TransactionManager: transactionRequest(message); break;
    case PacketType::Attention: {
        // Nothing is running: the reply was sent before the cancel came.
        TokenWriter out = reply();
        out.done(Token::Done, DoneStatus::Attention, 0, 0);
        send(out.take());
        return;
    }
    default:
        throw ProtocolError(QStringLiteral("A message of type 0x%1 after the login.").arg(quint8(message.type), 2, 16, QLatin1Char('0')));
    }
    // The cancel came while the request ran. Its own reply is already complete, and the client
    // still waits for a DONE with the attention bit, so that follows as a separate message.
    if (m_attention) {
        m_attention = false;
        TokenWriter out = reply();
        out.done(Token::Done, DoneStatus::Attention, 0, 0);
        send(out.take());
    }
}

void Connection::resetSession(TokenWriter &out)
{
    m_beginPending = false;
    if (m_session->inTransaction())
        m_session->rollback();
    // The name is quoted with each closing bracket doubled: a]b becomes [a]]b].
    if (m_session->currentDatabase().compare(m_loginDatabase, Qt::CaseInsensitive) != 0)
        m_session->execute(QStringLiteral("use [%1]").arg(QString(m_loginDatabase).replace(u']', QLatin1String("]]"))));
    // As sp_reset_connection: the session's options go back to their defaults.
    m_session->execute(QStringLiteral("set nocount off"));
    m_prepared.clear();
    m_cursors.clear();
    // Comes before the acknowledgement, so the client first learns of the rollback and of the
    // return to the login's database.
    reportStateChanges(out);
    out.envChange(EnvChange::ResetAck, {}, {});
}

bool Connection::run(ReplyBuilder &reply, const std::function<void(BatchResult &)> &work)
{
    BatchResult result;
    reply.streamParts(result);
    try {
        // Makes a pending BEGIN real before any work, and inside the try, so a failure to begin is
        // reported like one of the statement.
        startPendingTransaction();
        work(result);
        reply.results(result);
        return true;
    } catch (const EDatabaseError &e) {
        // What the statement produced before it failed still goes to the client, ahead of the
        // error.
        reply.results(result);
        // After a cancel or a shutdown the error is only the effect of the interruption, so it is
        // left out; handle() acknowledges the cancel.
        if (!m_attention && !m_stopping)
            reply.error(e);
    } catch (const ValueError &e) {
        reply.results(result);
        ServerMessage m;
        m.number = e.number;
        m.text = e.message;
        reply.message(m);
    }
    return false;
}

bool Connection::inTransaction() const
{
    // A pending BEGIN counts as open: the client was told so, although the session has not started
    // anything yet.
    return m_beginPending || m_session->inTransaction();
}

quint64 Connection::commits() const
{
    // Adds the commits of transactions in which nothing ran, which the session never saw.
    return m_session->commitCount() + m_pendingCommits;
}

void Connection::startPendingTransaction()
{
    if (!m_beginPending)
        return;
    // Cleared first, so a failed begin does not leave the request pending for the next statement.
    m_beginPending = false;
    if (!m_session->inTransaction())
        m_session->beginTransaction();
}

void Connection::reportStateChanges(TokenWriter &out)
{
    const bool inTransaction = this->inTransaction();
    if (inTransaction != m_wasInTransaction) {
        if (inTransaction) {
            m_transaction = ++m_lastTransaction;
            m_commits = commits();
            out.envChangeBytes(EnvChange::BeginTransaction, descriptor(m_transaction), {});
        } else {
            // A changed count since the begin means a commit. Begun at 5 and ended at 6, it was
            // committed; still 5, it was rolled back.
            const bool committed = commits() != m_commits;
            out.envChangeBytes(committed ? EnvChange::CommitTransaction : EnvChange::RollbackTransaction, {},
                               descriptor(m_transaction));
            m_transaction = 0;
        }
        m_wasInTransaction = inTransaction;
    }
    const QString database = m_session->currentDatabase();
    if (database != m_database) {
        out.envChange(EnvChange::Database, database, m_database);
        m_database = database;
    }
}

void Connection::sqlBatch(const Message &message)
{
    const QString sql = parseSqlBatch(message.payload);
    TokenWriter out = reply();
    // The reset flag travels on the first packet of the request and has to take effect before the
    // batch itself runs.
    if (message.firstStatus & (PacketStatus::ResetConnection | PacketStatus::ResetConnectionKeepTransaction))
        resetSession(out);
    ReplyBuilder reply(out);
    // A batch that only calls a catalogue procedure ("sp_datatype_info_100 11").
    if (const std::optional<Catalog::BatchCall> catalogCall = Catalog::parseBatch(sql))
        catalogBatch(catalogCall->name, catalogCall->arguments, reply);
    else if (run(reply, [&](BatchResult &result) { m_session->execute(sql, {}, result); }))
        noteBrowseOption(sql);
    // Written before the closing DONE, whose transaction bit must agree with the changes just
    // reported.
    reportStateChanges(reply.tokens());
    reply.finish(Token::Done, inTransaction() ? DoneStatus::InTransaction : 0);
    send(out.take());
}

// SET NO_BROWSETABLE ON: from the next reply on, result sets name their
// base tables and columns (TABNAME and COLINFO), as drivers that edit rows
// through a result ask SQL Server to.
void Connection::noteBrowseOption(const QString &sql)
{
    static const QRegularExpression option(QStringLiteral(R"(\bset\s+no_browsetable\s+(on|off)\b)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatchIterator it = option.globalMatch(sql);
    // The last match decides: a batch that sets it on and then off leaves it off.
    while (it.hasNext())
        m_browseInfo = it.next().captured(1).compare(QLatin1String("on"), Qt::CaseInsensitive) == 0;
}

void Connection::transactionRequest(const Message &message)
{
    const TransactionRequest t = parseTransactionRequest(message.payload);
    TokenWriter out = reply();
    ReplyBuilder reply(out);
    const auto end = [&](bool commit) {
        if (m_beginPending) {
            // Nothing ran in it: nothing to undo or keep.
            m_beginPending = false;
            // Makes commits() differ from the count taken at the begin; otherwise
            // reportStateChanges() would announce a rollback.
            if (commit)
                ++m_pendingCommits;
        } else if (commit) {
            m_session->commit();
        } else {
            m_session->rollback();
        }
    };
    // Not through run(): a request about the transaction must not start a pending one.
    try {
        switch (t.type) {
        case TransactionRequestType::Begin:
            if (inTransaction())
                throw numbered(EDatabaseError(QStringLiteral("A transaction is already open on this connection.")), 50000);
            m_beginPending = true;
            break;
        case TransactionRequestType::Rollback:
            // Only a transaction the session really has can hold a savepoint; a pending one is
            // simply dropped by the path below.
            if (!t.name.isEmpty() && !t.beginAnother && !m_beginPending) {
                // To a savepoint of that name, else the whole transaction.
                m_session->execute(QStringLiteral("rollback transaction ") + Tsql::bracketed(t.name));
                break;
            }
            [[fallthrough]];
        case TransactionRequestType::Commit:
            if (!inTransaction())
                throw t.type == TransactionRequestType::Commit
                    ? numbered(EDatabaseError(QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.")), 3902)
                    : numbered(EDatabaseError(QStringLiteral("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.")), 3903);
            end(t.type == TransactionRequestType::Commit);
            // The end is reported before the next begin is marked. With both done first, the state
            // would be "in a transaction" before and after, and the client would see no change.
            // This way it gets the end of 7 here and the begin of 8 from the call after the try.
            reportStateChanges(reply.tokens());
            if (t.beginAnother)
                m_beginPending = true;
            break;
        case TransactionRequestType::Save:
            // A savepoint needs a real transaction, so a pending one starts now.
            startPendingTransaction();
            m_session->execute(QStringLiteral("save transaction ") + Tsql::bracketed(t.name));
            break;
        default:
            throw EDatabaseError(QStringLiteral("This server does not support distributed transactions (request %1).").arg(t.type));
        }
    } catch (const EDatabaseError &e) {
        reply.error(e);
    }
    reportStateChanges(reply.tokens());
    reply.finish(Token::Done, inTransaction() ? DoneStatus::InTransaction : 0);
    send(out.take());
}

} // namespace Tds
