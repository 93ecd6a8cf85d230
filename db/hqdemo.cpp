// hqdemo <folder>: creates a fresh demo server in a folder, with what
// hqserver needs to serve it: the login "hq" with a password made here and
// printed once, and a self-signed certificate for 127.0.0.1 and localhost.

#include "demoserver.h"

#include "platform/core/exception.h"
#include "platform/server/logins.h"
#include "platform/tds/certificate.h"

#include <QCoreApplication>
#include <QDir>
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
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        err << "usage: hqdemo <folder>\n";
        return 2;
    }
    const QDir folder(args.at(1));
    QString password;
    try {
        DemoServer::create(args.at(1));
        if (Server::Logins::names(args.at(1)).isEmpty()) {
            password = newPassword();
            Server::Logins::create(args.at(1), QStringLiteral("hq"), password, QStringLiteral("zndata"));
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
    QTextStream out(stdout);
    out << "Demo server created in " << folder.absolutePath() << '\n';
    if (!password.isEmpty())
        out << "hqserver login: hq, password " << password << " (shown this once; change it with ALTER LOGIN)\n";
    out << "Serve it:  hqserver -S " << folder.absolutePath() << " --tls-cert " << folder.filePath(QStringLiteral("hqserver.crt"))
        << " --tls-key " << folder.filePath(QStringLiteral("hqserver.key")) << '\n';
    return 0;
}
