/*
 * Keeps the server's logins in a SQLite file: name, password hash and default database. Each call
 * that reads or changes them opens its own Store and closes it again, so no connection is shared;
 * the started password library and the decoy hash are what stays in memory between calls. create
 * is the one call that makes the file, and the others treat a missing file as a store without
 * logins. Passwords are hashed by hashOf and compared through matches.
 */
#include "logins.h"

#include "platform/core/exception.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <sodium.h>
#include <sqlite3.h>

#include <mutex>

namespace Server {

namespace {

// How long SQLite keeps trying when another connection holds the lock, before a statement fails as
// busy.
constexpr int kBusyTimeoutMs = 10000;
// Both limits count UTF-16 units, as QString::size does, not bytes.
constexpr int kLongestName = 128;
constexpr int kLongestPassword = 128;

void initSodium()
{
    static std::once_flag once;
    // If the lambda throws, call_once does not count it as done, and the next caller tries again.
    // sodium_init returns 1 when the library is already started, so only a negative result is a
    // failure.
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw EDatabaseError(QStringLiteral("The password library could not be started."));
    });
}

// The store, opened for one call and closed on every path.
class Store
{
public:
    // With create false and no file, m_db stays null and the constructor returns normally. Callers
    // that pass false must ask isOpen before they run a statement.
    explicit Store(const QString &folder, bool create)
    {
        const QString path = Logins::file(folder);
        const bool existed = QFile::exists(path);
        if (!existed && !create)
            return;
        // Made readable by its owner alone before anything is written;
        // SQLite gives its journal the same rights.
        if (!existed) {
            QFile made(path);
            // NewOnly fails if the file has appeared since the check above. The second exists
            // accepts that file, so two servers or threads creating the first login at once do not
            // fail here.
            if (!made.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)
                && !QFile::exists(path))
                throw EDatabaseError(QStringLiteral("Cannot create the logins of the server (file %1): %2.")
                                         .arg(QDir::toNativeSeparators(path), made.errorString()));
        }
        // Without SQLITE_OPEN_CREATE, SQLite cannot make the file itself with wider rights. An
        // empty file, as made above, is a valid empty database.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK)
            fail(QStringLiteral("Cannot open the logins of the server (file %1)").arg(QDir::toNativeSeparators(path)));
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        // Runs on each open, which gives a new file its table. NOCASE makes Admin and admin the
        // same key, and it also governs the name comparisons and the sorting below; it folds ASCII
        // letters only.
        exec("CREATE TABLE IF NOT EXISTS login (name TEXT PRIMARY KEY COLLATE NOCASE, password_hash TEXT NOT NULL, "
             "default_database TEXT, created TEXT NOT NULL DEFAULT (datetime('now')))");
    }
    // Closing a null handle does nothing, so a Store that never opened needs no special case.
    ~Store() { sqlite3_close_v2(m_db); }
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    bool isOpen() const { return m_db != nullptr; }

    // For statements that return no rows. changes receives the number of rows the statement
    // touched, which is how callers learn that a name did not exist.
    void exec(const char *sql, const QStringList &args = {}, int *changes = nullptr)
    {
        sqlite3_stmt *stmt = prepare(sql, args);
        // Finalizes the statement on the throwing path too, after fail has read SQLite's message.
        const auto done = qScopeGuard([stmt] { sqlite3_finalize(stmt); });
        if (sqlite3_step(stmt) != SQLITE_DONE)
            fail(QStringLiteral("Cannot write the logins of the server"));
        if (changes)
            *changes = sqlite3_changes(m_db);
    }

    // The first row's columns, or an empty list.
    QStringList row(const char *sql, const QStringList &args = {})
    {
        sqlite3_stmt *stmt = prepare(sql, args);
        const auto done = qScopeGuard([stmt] { sqlite3_finalize(stmt); });
        QStringList values;
        // Steps once, so further rows are ignored. No row is not an error and gives the empty
        // list.
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(stmt); ++i)
                values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)));
        } else if (rc != SQLITE_DONE) {
            fail(QStringLiteral("Cannot read the logins of the server"));
        }
        return values;
    }

    QStringList column(const char *sql)
    {
        sqlite3_stmt *stmt = prepare(sql, {});
        const auto done = qScopeGuard([stmt] { sqlite3_finalize(stmt); });
        QStringList values;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        return values;
    }

private:
    sqlite3_stmt *prepare(const char *sql, const QStringList &args)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            fail(QStringLiteral("Cannot read the logins of the server"));
        for (int i = 0; i < args.size(); ++i) {
            const QByteArray utf8 = args.at(i).toUtf8();
            // A null QString is stored as NULL, an empty one as an empty string. SQLite numbers
            // parameters from 1, the list from 0.
            if (args.at(i).isNull())
                sqlite3_bind_null(stmt, i + 1);
            else
                sqlite3_bind_text(stmt, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        return stmt;
    }

    [[noreturn]] void fail(const QString &what) const
    {
        // SQLite leaves the handle null only when it cannot allocate one, hence the fixed text.
        throw EDatabaseError(QStringLiteral("%1: %2.").arg(what, m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory")));
    }

    sqlite3 *m_db = nullptr;
};

// The result holds a random salt and the cost settings next to the hash. The same password
// therefore gives a different string each time, and two results cannot be compared with ==.
QString hashOf(const QString &password)
{
    initSodium();
    const QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw EDatabaseError(QStringLiteral("There is not enough memory to hash the password."));
    return QString::fromLatin1(hash);
}

bool matches(const QString &hash, const QString &password)
{
    initSodium();
    const QByteArray utf8 = password.toUtf8();
    const QByteArray stored = hash.toLatin1();
    // Hashes the password again with the salt and cost read from the stored string, so hashes made
    // with other limits still verify.
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

void checkName(const QString &name)
{
    if (name.isEmpty() || name.size() > kLongestName || name.contains(QChar(0)) || name.contains(u'\\'))
        throw EDatabaseError(QStringLiteral("'%1' is not a valid name because it contains invalid characters.").arg(name.left(kLongestName)));
}

void checkPassword(const QString &password)
{
    // verify does not look up a login for a longer password, so one stored here could not be used
    // to log in.
    if (password.size() > kLongestPassword)
        throw EDatabaseError(QStringLiteral("The password is longer than %1 characters.").arg(kLongestPassword));
}

QString missingLogin(const char *verb, const QString &name)
{
    return QStringLiteral("Cannot %1 the login '%2', because it does not exist or you do not have permission.")
        .arg(QLatin1String(verb), name);
}

// A hash to compare with when the name is unknown, so that a wrong name
// costs as long as a wrong password.
const QString &decoyHash()
{
    // Made at the first unknown name and kept for the life of the process; initialization of a
    // local static is thread-safe.
    static const QString hash = hashOf(QStringLiteral("decoy"));
    return hash;
}

} // namespace

QString Logins::file(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("logins.sqlite"));
}

void Logins::create(const QString &folder, const QString &name, const QString &password, const QString &defaultDatabase)
{
    // The checks and the slow hash come before the Store, so a refused name or password leaves no
    // new file behind.
    checkName(name);
    checkPassword(password);
    const QString hash = hashOf(password);
    Store store(folder, true);
    // This lookup serves the clear message. If two calls pass it at once, the primary key makes
    // the second INSERT fail.
    if (!store.row("SELECT name FROM login WHERE name = ?", {name}).isEmpty())
        throw EDatabaseError(QStringLiteral("The server principal '%1' already exists.").arg(name));
    store.exec("INSERT INTO login (name, password_hash, default_database) VALUES (?, ?, ?)",
               {name, hash, defaultDatabase.isEmpty() ? QString() : defaultDatabase});
}

void Logins::changePassword(const QString &folder, const QString &name, const QString &password,
                            const std::optional<QString> &oldPassword)
{
    checkPassword(password);
    Store store(folder, false);
    const QStringList row = store.isOpen() ? store.row("SELECT password_hash FROM login WHERE name = ?", {name}) : QStringList();
    if (row.isEmpty())
        throw EDatabaseError(missingLogin("alter", name));
    // Without an oldPassword nothing is compared and the password is simply replaced; whether that
    // is allowed is not decided here.
    if (oldPassword && !matches(row.first(), *oldPassword))
        throw EDatabaseError(QStringLiteral("Cannot alter the login '%1', because the old password is not correct.").arg(name));
    store.exec("UPDATE login SET password_hash = ? WHERE name = ?", {hashOf(password), name});
}

void Logins::setDefaultDatabase(const QString &folder, const QString &name, const QString &database)
{
    Store store(folder, false);
    int changes = 0;
    if (store.isOpen())
        store.exec("UPDATE login SET default_database = ? WHERE name = ?", {database, name}, &changes);
    // Still 0 when the file is missing or no row matched. SQLite counts matched rows even if the
    // value stays the same, so setting the same database again succeeds.
    if (changes == 0)
        throw EDatabaseError(missingLogin("alter", name));
}

void Logins::drop(const QString &folder, const QString &name)
{
    Store store(folder, false);
    int changes = 0;
    if (store.isOpen())
        store.exec("DELETE FROM login WHERE name = ?", {name}, &changes);
    // A missing file and an unknown name end in the same message.
    if (changes == 0)
        throw EDatabaseError(missingLogin("drop", name));
}

std::optional<Logins::Login> Logins::verify(const QString &folder, const QString &name, const QString &password)
{
    QStringList row;
    {
        // The block closes the store before the slow hash comparison. A name or password over the
        // limit leaves row empty and goes the way of an unknown name.
        Store store(folder, false);
        if (store.isOpen() && name.size() <= kLongestName && password.size() <= kLongestPassword)
            row = store.row("SELECT name, password_hash, coalesce(default_database, '') FROM login WHERE name = ?", {name});
    }
    if (row.isEmpty()) {
        // Run for its time alone; the result is dropped, so even the decoy's own password logs
        // nobody in.
        matches(decoyHash(), password);
        return std::nullopt;
    }
    if (!matches(row.at(1), password))
        return std::nullopt;
    // Returns the name as stored, not as typed: a login created as admin and entered as ADMIN
    // comes back as admin.
    return Login{row.at(0), row.at(2)};
}

QStringList Logins::names(const QString &folder)
{
    Store store(folder, false);
    // The column's NOCASE collation applies to the sort, so upper and lower case names are mixed.
    return store.isOpen() ? store.column("SELECT name FROM login ORDER BY name") : QStringList();
}

} // namespace Server
