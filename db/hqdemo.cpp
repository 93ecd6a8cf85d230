// hqdemo <folder>: creates a fresh demo server in a folder, with what
// hqserver needs to serve it: the login "hq" with a password made here and
// printed once, and a self-signed certificate for 127.0.0.1 and localhost.

#include "demoserver.h"

#include "platform/core/buildversion.h"
#include "platform/core/exception.h"
#include "platform/server/logins.h"
#include "platform/tds/certificate.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>

namespace {

// 20 characters from the system's random source.
QString newPassword()
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString password;
    for (int i = 0; i < 20; ++i)
        password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    return password;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(BuildVersion::text());
    QTextStream out(stdout);
    QTextStream err(stderr);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "hqdemo: creates a fresh demo server in a folder: a small retail chain's headquarters (databases zndata "
        "and znsys) and five branch servers in <folder>/sites/001 ... 005. The folder must not hold a server yet."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("The folder of the new server."));
    if (!parser.parse(app.arguments())) {
        err << "hqdemo: " << parser.errorText() << "\nusage: hqdemo <folder>\n";
        return 2;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        out << parser.helpText();
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out << "hqdemo " << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    const QStringList folders = parser.positionalArguments();
    if (folders.size() != 1) {
        err << "usage: hqdemo <folder>\n";
        return 2;
    }
    const QDir folder(folders.first());
    QString password;
    try {
        DemoServer::create(folders.first());
        if (Server::Logins::names(folders.first()).isEmpty()) {
            password = newPassword();
            Server::Logins::create(folders.first(), QStringLiteral("hq"), password, QStringLiteral("zndata"));
        }
        if (!QFile::exists(folder.filePath(QStringLiteral("hqserver.crt"))))
            Tds::makeSelfSignedCertificate(folder.filePath(QStringLiteral("hqserver.crt")), folder.filePath(QStringLiteral("hqserver.key")),
                                           {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")});
    } catch (const Exception &e) {
        err << "hqdemo: " << e.Message() << '\n';
        return 1;
    } catch (const std::exception &e) {
        err << "hqdemo: " << e.what() << '\n';
        return 1;
    }
    out << "Demo server created in " << folder.absolutePath() << '\n';
    if (!password.isEmpty())
        out << "hqserver login: hq, password " << password << " (shown this once; change it with ALTER LOGIN)\n";
    out << "Serve it:  hqserver -S " << folder.absolutePath() << " --tls-cert " << folder.filePath(QStringLiteral("hqserver.crt"))
        << " --tls-key " << folder.filePath(QStringLiteral("hqserver.key")) << '\n';
    return 0;
}
