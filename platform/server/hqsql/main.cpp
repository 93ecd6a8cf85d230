// hqsql: the command-line client of the embedded server, in the manner of
// sqlcmd. Result sets go to stdout as aligned text (or separated with -s),
// messages and errors to stderr; an error ends the run with exit code 1.
// Script files are UTF-8 unless -f names another code page or a byte-order
// mark says otherwise; a script that is not valid text runs no statement.

#include "platform/core/buildversion.h"
#include "platform/core/exception.h"
#include "platform/core/gbk.h"
#include "platform/server/session.h"
#include "errorreport.h"
#include "interactive.h"
#include "odbcclient.h"
#include "linereader.h"
#include "scripttext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <optional>
#include <functional>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

struct Options
{
    QString server;
    QString login;    // -U: a SQL Server on the network, through ODBC
    QString password; // -P
    bool hasPassword = false;
    QString database;
    QString query;
    QStringList inputs;
    QString separator;
    Hqsql::CodePages codePages;
    bool create = false;
    bool help = false;
    bool version = false;
    QString wrongArgument;   // the one that made the command line wrong
};

// stdout or stderr in the output code page.
class Console
{
public:
    Console(std::FILE *file, Hqsql::CodePage codePage) : m_file(file), m_codePage(codePage), m_stream(&m_buffer) {}
    ~Console() { flush(); }
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    template<typename T>
    Console &operator<<(const T &value)
    {
        m_stream << value;
        return *this;
    }

    // Encodes the gathered text as a whole, so no character is split between two writes. The
    // buffer is emptied afterwards, or the next flush would write the same text again.
    void flush()
    {
        m_stream.flush();
        const QByteArray bytes = Hqsql::encodeText(m_buffer, m_codePage);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_file);
        std::fflush(m_file);
        m_buffer.clear();
    }

private:
    std::FILE *m_file;
    Hqsql::CodePage m_codePage;
    // Declared before m_stream, which writes into it, so that it is built first and destroyed
    // last.
    QString m_buffer;
    QTextStream m_stream;
};

void usage(std::FILE *to)
{
    std::fputs("usage: hqsql -S <server folder> [-d <database>] [-Q <statement> | -i <script file>...] [-s <separator>]\n"
               "       hqsql -S <host>[,<port>] -U <login> [-P <password>] [-d <database>] ...   a server on the network,\n"
               "             through ODBC (password from -P, SQLCMDPASSWORD or a prompt)\n"
               "             [-f <code page> | -f i:<code page>[,o:<code page>]]   code pages: 65001 (UTF-8), 936 (GBK)\n"
               "             without -Q and -i: statements from standard input, run at GO (prompts on a terminal)\n"
               "       hqsql -S <server folder> -C <database>...   creates the folder and empty databases\n"
               "       hqsql --help | --version\n",
               to);
}

QString display(const QVariant &v)
{
    // Comes first because a null value of any type would otherwise be shown as that type's empty
    // or zero text.
    if (v.isNull())
        return QStringLiteral("NULL");
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // The bytes 01 AB are shown as 0x01AB.
    if (v.typeId() == QMetaType::QByteArray)
        return QStringLiteral("0x") + QString::fromLatin1(v.toByteArray().toHex().toUpper());
    return v.toString();
}

// Pads to a width counted in GBK bytes, which is how wide a Chinese
// character stands in a terminal.
QString pad(const QString &text, int width)
{
    // Two Chinese characters count as 4, so a width of 6 adds 2 blanks. qMax keeps the count from
    // going below 0 when the text is wider.
    return text + QString(qMax(0, width - Gbk::byteCount(text)), u' ');
}

void print(Console &out, const ResultSet &set, const QString &separator, bool counted)
{
    const int columns = set.columnCount();
    QList<int> widths(columns, 0);
    QList<QStringList> rows;
    for (int c = 0; c < columns; ++c)
        widths[c] = Gbk::byteCount(set.columns.at(c).name);
    for (int r = 0; r < set.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < columns; ++c) {
            row << display(set.value(r, c));
            widths[c] = qMax(widths[c], Gbk::byteCount(row.last()));
        }
        rows << row;
    }
    auto line = [&](const QStringList &cells) {
        QStringList padded;
        for (int c = 0; c < columns; ++c)
            padded << (separator.isEmpty() ? pad(cells.at(c), widths.at(c)) : cells.at(c));
        QString text = padded.join(separator.isEmpty() ? QStringLiteral(" ") : separator);
        if (separator.isEmpty())
            while (text.endsWith(u' '))
                text.chop(1);
        out << text << '\n';
    };
    QStringList header;
    QStringList rule;
    for (int c = 0; c < columns; ++c) {
        header << set.columns.at(c).name;
        rule << QString(widths.at(c), u'-');
    }
    line(header);
    if (separator.isEmpty())
        line(rule);
    for (const QStringList &row : rows)
        line(row);
    // Under SET NOCOUNT ON no count follows the rows, as in sqlcmd.
    out << '\n';
    if (counted)
        out << (set.rowCount() == 1 ? QStringLiteral("(1 row affected)") : QStringLiteral("(%1 rows affected)").arg(set.rowCount()))
            << "\n\n";
}

bool parse(const QStringList &args, Options *o)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        auto value = [&](QString *target) {
            if (i + 1 >= args.size()) {
                o->wrongArgument = a;
                return false;
            }
            *target = args.at(++i);
            return true;
        };
        if (a == QLatin1String("-S")) {
            if (!value(&o->server))
                return false;
        } else if (a == QLatin1String("-U")) {
            if (!value(&o->login))
                return false;
        } else if (a == QLatin1String("-P")) {
            if (!value(&o->password))
                return false;
            o->hasPassword = true;
        } else if (a == QLatin1String("-d")) {
            if (!value(&o->database))
                return false;
        } else if (a == QLatin1String("-Q") || a == QLatin1String("-q")) {
            if (!value(&o->query))
                return false;
        } else if (a == QLatin1String("-i")) {
            QString file;
            if (!value(&file))
                return false;
            o->inputs << file;
        } else if (a == QLatin1String("-s")) {
            if (!value(&o->separator))
                return false;
        } else if (a == QLatin1String("-f")) {
            QString pages;
            if (!value(&pages))
                return false;
            const std::optional<Hqsql::CodePages> parsed = Hqsql::parseCodePages(pages);
            if (!parsed)
                return false;
            o->codePages = *parsed;
        } else if (a == QLatin1String("-C")) {
            o->create = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-?")) {
            o->help = true;
        } else if (a == QLatin1String("--version")) {
            o->version = true;
        } else if (o->create && !a.startsWith(u'-')) {
            o->inputs << a;
        } else {
            o->wrongArgument = a;
            return false;
        }
    }
    if (o->help || o->version)
        return true;
    // Without -Q and -i the statements come from standard input.
    return !o->server.isEmpty() && (!o->create || !o->inputs.isEmpty());
}

// What the batch gave in the order its statements gave it, as sqlcmd shows
// it: each statement's messages, its result sets, then its "(n rows
// affected)". Each stream is flushed before the other is written, so that
// both on one terminal or file stay in that order.
void report(const BatchResult &result, const Options &o, Console &out, Console &err)
{
    qsizetype sets = 0;
    qsizetype messages = 0;
    const auto messagesUpTo = [&](qsizetype end) {
        for (; messages < qMin(end, result.messages.size()); ++messages)
            err << result.messages.at(messages) << '\n';
        err.flush();
    };
    const auto setsUpTo = [&](qsizetype end, bool counted) {
        for (; sets < qMin(end, result.resultSets.size()); ++sets)
            print(out, result.resultSets.at(sets), o.separator, counted);
        out.flush();
    };
    for (const BatchResult::StatementEnd &end : result.statementEnds) {
        const bool counted = end.rowsChanged >= 0 && end.countShown;
        messagesUpTo(counted ? end.messages - 1 : end.messages);
        setsUpTo(end.resultSets, end.countShown);
        messagesUpTo(end.messages);
    }
    messagesUpTo(result.messages.size());
    setsUpTo(result.resultSets.size(), true);
}

// The text of a script given with -i, which the server takes as one batch:
// at most kLongestBatch bytes, so that neither a large file nor an endless
// one (/dev/zero) is read whole; at most kMostInput in all.
std::optional<QString> readScript(const QString &file, Hqsql::CodePage codePage, qint64 *inputBytes, Console &err)
{
    QFile f(file);
    if (QFileInfo(file).isDir() || !f.open(QIODevice::ReadOnly)) {
        err << "hqsql: cannot read " << file << '\n';
        return std::nullopt;
    }
    auto tooLarge = [&] {
        err << "hqsql: " << file << " is larger than 32 MB, the most a script of -i can be (it runs as one batch); "
               "give a longer one on standard input, where each batch runs at its GO\n";
        return std::nullopt;
    };
    // A file says how long it is; a device or a pipe is read up to the limit.
    if (!f.isSequential() && f.size() > Hqsql::kLongestBatch)
        return tooLarge();
    const QByteArray bytes = f.isSequential() ? f.read(Hqsql::kLongestBatch + 1) : f.readAll();
    if (f.error() != QFileDevice::NoError) {
        err << "hqsql: cannot read " << file << ": " << f.errorString() << '\n';
        return std::nullopt;
    }
    if (bytes.size() > Hqsql::kLongestBatch)
        return tooLarge();
    *inputBytes += bytes.size();
    if (*inputBytes > Hqsql::kMostInput) {
        err << "hqsql: " << file << ": more than 1 GB read in one run; hqsql stops\n";
        return std::nullopt;
    }
    try {
        return Hqsql::withLineFeeds(Hqsql::decodeScript(bytes, codePage));
    } catch (const Hqsql::InvalidScriptText &e) {
        err << "hqsql: " << file << ", " << e.Message() << '\n';
        return std::nullopt;
    }
}

// The password of -U: -P, else SQLCMDPASSWORD, else asked for on the
// terminal without echo. Never shown.
std::optional<QString> password(const Options &o)
{
    if (o.hasPassword)
        return o.password;
    if (qEnvironmentVariableIsSet("SQLCMDPASSWORD"))
        return qEnvironmentVariable("SQLCMDPASSWORD");
    if (!::isatty(STDIN_FILENO))
        return std::nullopt;
    termios saved{};
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    std::string line;
    const bool got = bool(std::getline(std::cin, line));
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
    if (!got)
        return std::nullopt;
    return QString::fromStdString(line);
}

int interactive(const std::function<BatchResult(const QString &)> &execute, const Options &o, Console &out, Console &err)
{
    Hqsql::InteractiveOutput output;
    output.results = [&](const BatchResult &result) { report(result, o, out, err); };
    output.error = [&](const QString &message) {
        out.flush();
        err << message << '\n';
        err.flush();
    };
    return Hqsql::runInteractive(execute, o.codePages, output);
}

} // namespace

// What a server folder holds, for a message: "the folder <path> holds the
// databases a, b" or "... holds no database".
QString folderHolds(const QString &folder, const QStringList &databases)
{
    const QString path = QDir::toNativeSeparators(QDir(folder).absolutePath());
    if (databases.isEmpty())
        return QStringLiteral("the folder %1 holds no database").arg(path);
    return QStringLiteral("the folder %1 holds the database%2 %3")
        .arg(path, databases.size() == 1 ? QString() : QStringLiteral("s"), databases.join(QStringLiteral(", ")));
}

QStringList databasesIn(const QString &folder)
{
    QStringList names;
    for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("*.db")}, QDir::Files, QDir::Name))
        names << f.completeBaseName();
    return names;
}

// A batch to run and, for a script of -i, its file.
struct Batch
{
    QString text;
    QString file;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Options o;
    if (!parse(app.arguments(), &o)) {
        if (!o.wrongArgument.isEmpty())
            std::fprintf(stderr, "hqsql: unknown option or missing value: %s\n", o.wrongArgument.toLocal8Bit().constData());
        usage(stderr);
        return 2;
    }
    if (o.help || o.version) {
        if (o.help)
            usage(stdout);
        else
            std::printf("hqsql %s\n", BuildVersion::text().toLatin1().constData());
        return 0;
    }
    Console out(stdout, o.codePages.output);
    Console err(stderr, o.codePages.output);
    try {
        if (o.create) {
            Server::Session::createServer(o.server, o.inputs);
            return 0;
        }
        std::unique_ptr<OdbcClient> remote;
        std::unique_ptr<Server::Session> session;
        std::function<BatchResult(const QString &)> execute;
        if (!o.login.isEmpty()) {
            const std::optional<QString> secret = password(o);
            if (!secret) {
                err << "hqsql: no password for " << o.login << " (-P, SQLCMDPASSWORD or a terminal to ask on)\n";
                return 2;
            }
            if (secret->contains(u'}')) {
                // unixODBC's driver manager does not pass "}}" on as ODBC says it must.
                err << "hqsql: a password that holds '}' cannot pass through the ODBC driver manager\n";
                return 2;
            }
            remote = std::make_unique<OdbcClient>(o.server, o.login, *secret, o.database);
            execute = [&remote](const QString &batch) { return remote->execute(batch); };
        } else {
            if (!QFileInfo(o.server).isDir()) {
                err << "hqsql: the folder " << QDir::toNativeSeparators(QDir(o.server).absolutePath()) << " does not exist\n";
                return 1;
            }
            const QStringList databases = databasesIn(o.server);
            if (o.database.isEmpty()) {
                // Without -d: the folder's only database.
                if (databases.size() != 1) {
                    err << "hqsql: name the database with -d; " << folderHolds(o.server, databases) << '\n';
                    return 2;
                }
                o.database = databases.first();
            }
            try {
                session = std::make_unique<Server::Session>(o.server, o.database);
            } catch (const EDatabaseError &e) {
                err << Hqsql::errorReport(e) << '\n';
                if (!databases.contains(o.database, Qt::CaseInsensitive))
                    err << "hqsql: " << folderHolds(o.server, databases) << '\n';
                return 1;
            }
            execute = [&session](const QString &batch) { return session->execute(batch); };
        }
        if (o.query.isEmpty() && o.inputs.isEmpty())
            return interactive(execute, o, out, err);
        QList<Batch> batches;
        if (!o.query.isEmpty())
            batches.append({o.query, {}});
        qint64 inputBytes = 0;
        for (const QString &file : std::as_const(o.inputs)) {
            const std::optional<QString> script = readScript(file, o.codePages.input, &inputBytes, err);
            if (!script)
                return 1;
            batches.append({*script, file});
        }
        for (const Batch &batch : std::as_const(batches)) {
            try {
                report(execute(batch.text), o, out, err);
            } catch (const Exception &e) {
                out.flush();
                err << Hqsql::errorReport(e, batch.file) << '\n';
                return 1;
            }
        }
    } catch (const Exception &e) {
        out.flush();
        err << Hqsql::errorReport(e) << '\n';
        return 1;
    }
    return 0;
}
