/*
 * Runs the server side of TLS over memory buffers, so that the handshake and the records can be
 * carried by whatever transport the caller has. Peer bytes are put into one buffer, OpenSSL works
 * on them, and what it wants to send gathers in the other until output() takes it. TlsStream
 * builds on this once records flow directly over a stream, keeping decrypted bytes that a read had
 * no space for.
 */
#include "tls.h"

#include "wire.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>

namespace Tds {

namespace {

QString openSslError()
{
    QString text;
    // Each call takes the oldest error off OpenSSL's queue, so emptying it keeps old reasons out
    // of the next message.
    while (const unsigned long e = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof buffer);
        if (!text.isEmpty())
            text += QLatin1String("; ");
        text += QString::fromLatin1(buffer);
    }
    return text.isEmpty() ? QStringLiteral("no reason given") : text;
}

} // namespace

TlsContext::TlsContext(const QString &certificateFile, const QString &keyFile)
{
    m_context = SSL_CTX_new(TLS_server_method());
    if (!m_context)
        throw std::runtime_error("TLS: " + openSslError().toStdString());
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(m_context, TLS1_2_VERSION);
    SSL_CTX_set_options(m_context, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_session_cache_mode(m_context, SSL_SESS_CACHE_OFF);
    if (SSL_CTX_use_certificate_chain_file(m_context, certificateFile.toLocal8Bit().constData()) != 1) {
        // The reason is read before the context is freed. The free is needed here because a
        // constructor that throws never reaches its destructor.
        const std::string reason = openSslError().toStdString();
        SSL_CTX_free(m_context);
        throw std::runtime_error("cannot read the certificate " + certificateFile.toStdString() + ": " + reason);
    }
    if (SSL_CTX_use_PrivateKey_file(m_context, keyFile.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_check_private_key(m_context) != 1) {
        const std::string reason = openSslError().toStdString();
        SSL_CTX_free(m_context);
        throw std::runtime_error("cannot use the key " + keyFile.toStdString() + ": " + reason);
    }
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_context);
}

TlsSession::TlsSession(const TlsContext &context)
{
    m_ssl = SSL_new(context.context());
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    if (!m_ssl || !m_in || !m_out)
        throw ProtocolError(QStringLiteral("TLS: %1").arg(openSslError()));
    // Makes an empty input buffer mean "more to come" instead of end of file. Without it a record
    // cut short would look like a broken connection, not SSL_ERROR_WANT_READ.
    BIO_set_mem_eof_return(m_in, -1);
    // Hands both buffers to m_ssl, so SSL_free releases them too.
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_accept_state(m_ssl);
}

TlsSession::~TlsSession()
{
    SSL_free(m_ssl);
}

// Whatever it returns, the caller must then send output(): on true it still holds the server's
// last handshake message.
bool TlsSession::handshake(const QByteArray &fromPeer)
{
    if (!fromPeer.isEmpty())
        BIO_write(m_in, fromPeer.constData(), int(fromPeer.size()));
    const int rc = SSL_do_handshake(m_ssl);
    if (rc == 1)
        return true;
    const int error = SSL_get_error(m_ssl, rc);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return false;
    throw ProtocolError(QStringLiteral("The TLS handshake failed: %1").arg(openSslError()));
}

QByteArray TlsSession::output()
{
    QByteArray out;
    char buffer[16384];
    int n;
    while ((n = BIO_read(m_out, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    return out;
}

QByteArray TlsSession::decrypt(const QByteArray &records)
{
    if (!records.isEmpty())
        BIO_write(m_in, records.constData(), int(records.size()));
    QByteArray plain;
    char buffer[16384];
    for (;;) {
        const int n = SSL_read(m_ssl, buffer, sizeof buffer);
        if (n > 0) {
            plain.append(buffer, n);
            continue;
        }
        const int error = SSL_get_error(m_ssl, n);
        if (error == SSL_ERROR_WANT_READ)
            break;
        // The peer ended TLS properly; what was decrypted before that is still returned.
        if (error == SSL_ERROR_ZERO_RETURN)
            break;
        throw ProtocolError(QStringLiteral("A TLS record could not be read: %1").arg(openSslError()));
    }
    return plain;
}

QByteArray TlsSession::encrypt(const QByteArray &plain)
{
    qsizetype at = 0;
    while (at < plain.size()) {
        // Pieces of at most 16384 bytes, the most one record carries: 40000 bytes go as 16384,
        // 16384 and 7232.
        const int n = SSL_write(m_ssl, plain.constData() + at, int(qMin<qsizetype>(plain.size() - at, 16384)));
        if (n <= 0)
            throw ProtocolError(QStringLiteral("A TLS record could not be written: %1").arg(openSslError()));
        at += n;
    }
    return output();
}

QString TlsSession::cipher() const
{
    return QString::fromLatin1(SSL_get_version(m_ssl)) + u' ' + QString::fromLatin1(SSL_get_cipher_name(m_ssl));
}

qsizetype TlsStream::read(char *data, qsizetype size, int timeoutMs)
{
    // Goes around again when a read brought only part of a record, since returning 0 would mean a
    // closed peer. Each raw read gets the full timeout, so the total wait can be longer.
    while (m_plain.isEmpty()) {
        char buffer[16384];
        const qsizetype n = m_raw->read(buffer, sizeof buffer, timeoutMs);
        if (n <= 0)
            return n;
        m_plain = m_tls->decrypt(QByteArray(buffer, n));
        // A record may be cut between reads: wait for the rest.
        const QByteArray alerts = m_tls->output();
        if (!alerts.isEmpty())
            m_raw->write(alerts);
    }
    const qsizetype n = qMin(size, m_plain.size());
    std::memcpy(data, m_plain.constData(), size_t(n));
    // What did not fit stays for the next call, which is served without touching the stream below.
    m_plain.remove(0, n);
    return n;
}

void TlsStream::write(const QByteArray &bytes)
{
    m_raw->write(m_tls->encrypt(bytes));
}

bool TlsStream::hasInput()
{
    // Leftover plain bytes count first, as the socket beneath may be silent while they wait.
    return !m_plain.isEmpty() || m_raw->hasInput();
}

} // namespace Tds
