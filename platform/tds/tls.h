#pragma once

#include "platform_tds_export.h"
#include "stream.h"

#include <QByteArray>
#include <QString>

#include <memory>

struct ssl_ctx_st;
struct ssl_st;
struct bio_st;

namespace Tds {

// The server's certificate and key, loaded once and shared by the
// connections. TLS 1.2 only: the handshake crosses inside PRELOGIN packets
// and a session encrypted for its login alone drops TLS right after it, so
// no message of TLS may follow the handshake unasked (as TLS 1.3's session
// tickets would).
class PLATFORM_TDS_EXPORT TlsContext
{
public:
    // Throws std::runtime_error naming the file and OpenSSL's reason.
    TlsContext(const QString &certificateFile, const QString &keyFile);
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;
    ssl_ctx_st *context() const { return m_context; }

private:
    ssl_ctx_st *m_context = nullptr;
};

// One connection's TLS, on memory: bytes from the peer go in, bytes for the
// peer come out, whatever carries them.
class PLATFORM_TDS_EXPORT TlsSession
{
public:
    explicit TlsSession(const TlsContext &context);
    ~TlsSession();
    TlsSession(const TlsSession &) = delete;
    TlsSession &operator=(const TlsSession &) = delete;

    // Handshake: feeds the peer's bytes and steps; true once it is done.
    // Throws ProtocolError when it failed.
    bool handshake(const QByteArray &fromPeer);
    // What is to be sent to the peer (handshake or records), taken.
    QByteArray output();
    // Records from the peer in, the plain bytes they carried out.
    QByteArray decrypt(const QByteArray &records);
    // Plain bytes in, records for the peer out.
    QByteArray encrypt(const QByteArray &plain);
    QString cipher() const;

private:
    ssl_st *m_ssl = nullptr;
    bio_st *m_in = nullptr;  // owned by m_ssl
    bio_st *m_out = nullptr; // owned by m_ssl
};

// A connection whose bytes are TLS records on the stream under it.
class PLATFORM_TDS_EXPORT TlsStream final : public Stream
{
public:
    TlsStream(std::unique_ptr<Stream> raw, std::unique_ptr<TlsSession> tls) : m_raw(std::move(raw)), m_tls(std::move(tls)) {}
    qsizetype read(char *data, qsizetype size, int timeoutMs) override;
    void write(const QByteArray &bytes) override;
    bool hasInput() override;
    // The stream under it, for a session that encrypted its login only.
    std::unique_ptr<Stream> release() { return std::move(m_raw); }

private:
    std::unique_ptr<Stream> m_raw;
    std::unique_ptr<TlsSession> m_tls;
    QByteArray m_plain; // decrypted, not read yet
};

} // namespace Tds
