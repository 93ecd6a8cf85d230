/*
 * Makes an EC key and a certificate signed with that same key, and writes both as PEM files. The
 * certificate is built up in memory first: serial, dates, names and extensions are set, then it is
 * signed, and only then are the files touched. Helpers turn an OpenSSL object into PEM bytes and
 * replace a file with them. Failures that are detected leave as std::runtime_error, and the smart
 * pointers free the OpenSSL objects on the way out.
 */
#include "certificate.h"

#include <QFile>
#include <QRegularExpression>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace Tds {

namespace {

[[noreturn]] void fail(const char *what)
{
    char reason[256] = "no reason given";
    // Takes the oldest error off this thread's OpenSSL queue; with an empty queue the default text
    // above stands.
    if (const unsigned long e = ERR_get_error())
        ERR_error_string_n(e, reason, sizeof reason);
    throw std::runtime_error(std::string(what) + ": " + reason);
}

QByteArray pem(const std::function<int(BIO *)> &write)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || write(bio.get()) != 1)
        fail("cannot write PEM");
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    // Copies the bytes, because the memory they lie in belongs to the BIO and goes with it on
    // return.
    return QByteArray(data, qsizetype(n));
}

void save(const QString &file, const QByteArray &bytes, QFile::Permissions permissions)
{
    // The permissions given to open() apply only to a file it creates, so an old file is removed
    // first and NewOnly insists on a new one.
    QFile::remove(file);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions) || out.write(bytes) != bytes.size() || !out.flush())
        throw std::runtime_error("cannot write " + file.toStdString() + ": " + out.errorString().toStdString());
}

// An IPv4 or IPv6 address rather than a host name.
bool isAddress(const QString &name)
{
    static const QRegularExpression address(QStringLiteral(R"(^(\d{1,3}(\.\d{1,3}){3}|[0-9A-Fa-f:]*:[0-9A-Fa-f:.]*)$)"));
    return address.match(name).hasMatch();
}

} // namespace

void makeSelfSignedCertificate(const QString &certificateFile, const QString &keyFile, const QStringList &names)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    if (!key)
        fail("cannot make a key");
    std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), X509_free);
    if (!x509)
        fail("cannot make a certificate");
    // X.509 versions count from zero: 2 means version 3, the one that may carry extensions.
    X509_set_version(x509.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clears the top bit, so that the serial fits 16 bytes as a positive ASN.1 integer: 0xff
    // becomes 0x7f.
    serial[0] &= 0x7f;
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_bin2bn(serial, sizeof serial, nullptr), BN_free);
    BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(x509.get()));
    // Starts a minute in the past, for clients whose clock runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), 365L * 24 * 3600);
    X509_set_pubkey(x509.get(), key.get());
    X509_NAME *subject = X509_get_subject_name(x509.get());
    const QByteArray commonName = (names.isEmpty() ? QStringLiteral("hqserver") : names.first()).toUtf8();
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(commonName.constData()), -1, -1, 0);
    X509_set_issuer_name(x509.get(), subject);
    QStringList alternatives;
    for (const QString &name : names)
        alternatives << (isAddress(name) ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + name;
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x509.get(), x509.get(), nullptr, nullptr, 0);
    const auto extend = [&](int nid, const QByteArray &value) {
        X509_EXTENSION *e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
        if (!e)
            fail("cannot describe the certificate");
        X509_add_ext(x509.get(), e, -1);
        X509_EXTENSION_free(e);
    };
    extend(NID_basic_constraints, "critical,CA:FALSE");
    extend(NID_key_usage, "critical,digitalSignature");
    extend(NID_ext_key_usage, "serverAuth");
    if (!alternatives.isEmpty())
        extend(NID_subject_alt_name, alternatives.join(u',').toUtf8());
    // The signature covers everything set above, so nothing in the certificate may change after
    // this.
    if (X509_sign(x509.get(), key.get(), EVP_sha256()) == 0)
        fail("cannot sign the certificate");
    // No cipher is given, so the key is stored unencrypted and only the file's permissions
    // restrict who reads it.
    save(keyFile, pem([&](BIO *b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); }),
         QFile::ReadOwner | QFile::WriteOwner);
    save(certificateFile, pem([&](BIO *b) { return PEM_write_bio_X509(b, x509.get()); }),
         QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

} // namespace Tds
