// hqdemo <folder>: creates a fresh demo server in a folder, with what
// hqserver needs to serve it: the login "hq" with a password made here and
// printed once, and a self-signed certificate for 127.0.0.1 and localhost.
//
// hqdemo --network <folder>: the same, with each branch served by an
// hqserver of its own on a loopback port (scripts/demo-network.sh starts
// and stops them): every branch gets the login "hq" with a password of its
// own, kept in <folder>/network.env (readable by its owner only) as the
// site's password variable, and its sub_site row reaches it through ODBC
// and FreeTDS, encrypted. <folder>/network.conf lists code and port.

#include "demoserver.h"

#include "platform/core/buildversion.h"
#include "platform/core/exception.h"
#include "platform/server/logins.h"
#include "platform/tds/certificate.h"

#include "platform/server/session.h"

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
    // The look-alikes I, O, l, 0 and 1 are left out. Letters and digits alone also let the
    // password stand unquoted in network.env, which a shell reads, and in a connection string.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString password;
    // bounded() excludes its limit and sizeof counts the closing NUL, hence the minus one: 57
    // characters give the indexes 0 to 56.
    for (int i = 0; i < 20; ++i)
        password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    return password;
}

// Each branch served on its own loopback port from `basePort` on.
void layOutNetwork(const QString &folder, int basePort)
{
    // Both files are collected in memory and written after the loop, so an error at one branch
    // leaves neither file half filled.
    QStringList conf;
    QStringList env;
    // This session is on the headquarters database, whose sub_site rows are updated below; the
    // logins go into the branch folders instead.
    Server::Session hq(folder, QStringLiteral("zndata"));
    int port = basePort;
    // Ports follow the order of branchCodes(): with the default base the first branch gets 14331
    // and the fifth 14335.
    for (const QString &code : DemoServer::branchCodes()) {
        const QString branch = DemoServer::branchFolder(folder, code);
        const QString password = newPassword();
        Server::Logins::create(branch, QStringLiteral("hq"), password, QStringLiteral("zndata"));
        // The variable name must match the one in conn_str below. For code 001 the line starts
        // with HQ_SITE_001_PWD= and the conf line reads "001 14331".
        env << QStringLiteral("HQ_SITE_%1_PWD=%2").arg(code, password);
        conf << QStringLiteral("%1 %2").arg(code).arg(port);
        // The row stores the placeholder ${HQ_SITE_001_PWD}, not the password, so whoever opens
        // the connection needs that variable from network.env. The text and the code are bound as
        // parameters, so neither needs quoting.
        hq.execute(QStringLiteral("update sub_site set conn_str = ? where bm_code = ?"),
                   {QStringLiteral("Provider=ODBC;Driver=FreeTDS;Server=127.0.0.1;Port=%1;UID=hq;PWD=${HQ_SITE_%2_PWD};"
                                   "Database=zndata;Encrypt=yes")
                        .arg(port)
                        .arg(code),
                    code});
        ++port;
    }
    auto write = [&](const QString &name, const QStringList &lines, bool secret) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Exception(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        // The permissions are narrowed while the file is still empty; after the write, the
        // passwords would have stood for a moment under the default ones.
        if (secret)
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray text = (lines.join(u'\n') + u'\n').toUtf8();
        // QFile buffers its writes, so a full disk may show up only at the flush; both results are
        // checked.
        if (file.write(text) != text.size() || !file.flush())
            throw Exception(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
    };
    write(QStringLiteral("network.env"), env, true);
    write(QStringLiteral("network.conf"), conf, false);
}

} // namespace

// Checks all arguments before anything is created, then builds the server, its login, its
// certificate and, if asked, the branch network, and prints the commands to go on with. Returns 0
// on success, help or version, 2 for wrong usage and 1 when the creation fails.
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
    parser.addOption({QStringLiteral("network"),
                      QStringLiteral("Serve each branch by an hqserver of its own on a loopback port "
                                     "(scripts/demo-network.sh starts and stops them).")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("With --network: the first branch's port (14331)."),
                      QStringLiteral("port"), QStringLiteral("14331")});
    // parse() reports errors and leaves the rest to the caller, where process() would end the
    // program itself. That is why help and version are handled by hand below.
    if (!parser.parse(app.arguments())) {
        err << "hqdemo: " << parser.errorText() << "\nusage: hqdemo [--network [--port <port>]] <folder>\n";
        return 2;
    }
    // Answered before the folder is checked, so that help works without one. addHelpOption()
    // defines help-all as well.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        out << parser.helpText();
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out << "hqdemo " << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    const QString usage = QStringLiteral("usage: hqdemo [--network [--port <port>]] <folder>\n");
    const QStringList folders = parser.positionalArguments();
    if (folders.isEmpty()) {
        err << "hqdemo: name the folder of the new server\n" << usage;
        return 2;
    }
    if (folders.size() > 1) {
        err << "hqdemo: one folder only; unexpected argument: " << folders.at(1) << '\n' << usage;
        return 2;
    }
    const bool network = parser.isSet(QStringLiteral("network"));
    // isSet() is true only for an option given on the command line; the default 14331 does not
    // count as given.
    if (parser.isSet(QStringLiteral("port")) && !network) {
        err << "hqdemo: --port goes with --network\n" << usage;
        return 2;
    }
    // One port for each branch, from basePort on.
    const int lastBase = 65536 - int(DemoServer::branchCodes().size());
    // With five branches lastBase is 65531, whose last branch then gets 65535, the highest port
    // there is.
    bool portOk = false;
    const int basePort = parser.value(QStringLiteral("port")).toInt(&portOk);
    // Text that is no number fails here through portOk. Without --network the default value is
    // tested, and passes.
    if (!portOk || basePort < 1 || basePort > lastBase) {
        err << "hqdemo: --port needs a port number from 1 to " << lastBase << " (the branches take "
            << DemoServer::branchCodes().size() << " ports from it on), not " << parser.value(QStringLiteral("port")) << '\n'
            << usage;
        return 2;
    }
    const QDir folder(folders.first());
    QString password;
    // The order matters: the login and the certificate go into the folder that create() sets up,
    // and the network step updates sub_site rows that must exist by then. An error ends the run,
    // and nothing here removes what earlier steps wrote.
    try {
        DemoServer::create(folders.first());
        // If the new server already has a login, none is added and password stays empty, which
        // suppresses the login line at the end.
        if (Server::Logins::names(folders.first()).isEmpty()) {
            password = newPassword();
            Server::Logins::create(folders.first(), QStringLiteral("hq"), password, QStringLiteral("zndata"));
        }
        // An existing certificate is kept. The two names are those by which a client on this
        // machine reaches the server.
        if (!QFile::exists(folder.filePath(QStringLiteral("hqserver.crt"))))
            Tds::makeSelfSignedCertificate(folder.filePath(QStringLiteral("hqserver.crt")), folder.filePath(QStringLiteral("hqserver.key")),
                                           {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")});
        if (network)
            layOutNetwork(folders.first(), basePort);
    } catch (const Exception &e) {
        err << "hqdemo: " << e.Message() << '\n';
        return 1;
    } catch (const std::exception &e) {
        err << "hqdemo: " << e.what() << '\n';
        return 1;
    }
    out << "Demo server created in " << folder.absolutePath() << '\n';
    // The password is kept in no file by this program, so this line is the one chance to note it.
    if (!password.isEmpty())
        out << "hqserver login: hq, password " << password << " (shown this once; change it with ALTER LOGIN)\n";
    if (network) {
        // The range is inclusive, hence the minus one: 14331 with five branches prints 14331 to
        // 14335.
        out << "Branches served on 127.0.0.1:" << basePort << " to " << basePort + DemoServer::branchCodes().size() - 1
            << "; their passwords are in " << folder.filePath(QStringLiteral("network.env")) << '\n'
            << "Start them:  scripts/demo-network.sh start " << folder.absolutePath() << '\n'
            << "Deliver:     set -a; . " << folder.filePath(QStringLiteral("network.env")) << "; set +a; hqsync -S "
            << folder.absolutePath() << " --once\n";
    }
    // Printed in both modes, since the headquarters server is started separately from the
    // branches.
    out << "Serve it:  hqserver -S " << folder.absolutePath() << " --tls-cert " << folder.filePath(QStringLiteral("hqserver.crt"))
        << " --tls-key " << folder.filePath(QStringLiteral("hqserver.key")) << '\n';
    return 0;
}
