#include "connectionstring.h"

namespace ConnectionString {

namespace {

bool isBlank(QChar c)
{
    return c.isSpace();
}

// Where a value that begins at `at` ends, as the driver manager reads it:
// braced right after the '=', up to the first '}' that is not doubled (or
// the end of the text); otherwise up to the next ';'. *braced tells which.
qsizetype valueEnd(QStringView text, qsizetype at, bool *braced)
{
    *braced = at < text.size() && text.at(at) == u'{';
    if (!*braced) {
        const qsizetype semicolon = text.indexOf(u';', at);
        return semicolon < 0 ? text.size() : semicolon;
    }
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        if (text.at(i) != u'}')
            continue;
        if (i + 1 < text.size() && text.at(i + 1) == u'}') {
            ++i;
            continue;
        }
        return i + 1;
    }
    return text.size();
}

QString unbraced(QStringView braced)
{
    QStringView body = braced.sliced(1);
    if (body.endsWith(u'}'))
        body.chop(1);
    QString value = body.toString();
    value.replace(QLatin1String("}}"), QLatin1String("}"));
    return value;
}

bool isAsciiWordChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// The length of a password key (PWD, Password) at `at`, followed by blanks
// and '=': up to and with the '='. 0 when there is none there.
qsizetype passwordKeyAt(QStringView text, qsizetype at)
{
    if (at > 0 && isAsciiWordChar(text.at(at - 1)))
        return 0;
    for (const QLatin1StringView key : {QLatin1StringView("password"), QLatin1StringView("pwd")}) {
        if (!text.sliced(at).startsWith(key, Qt::CaseInsensitive))
            continue;
        qsizetype i = at + key.size();
        while (i < text.size() && isBlank(text.at(i)))
            ++i;
        if (i < text.size() && text.at(i) == u'=')
            return i + 1 - at;
    }
    return 0;
}

// Where the masked part of a password's value that begins at `at` ends:
// where the driver manager ends it, or further where the value, after
// blanks, opens with a brace (up to its close) or a quote (past the closing
// quote, and on to the next ';').
qsizetype maskedEnd(QStringView text, qsizetype at)
{
    bool braced = false;
    const qsizetype end = valueEnd(text, at, &braced);
    if (braced)
        return end;
    qsizetype i = at;
    while (i < text.size() && isBlank(text.at(i)))
        ++i;
    if (i >= text.size())
        return end;
    if (text.at(i) == u'{')
        return qMax(end, valueEnd(text, i, &braced));
    const QChar quote = text.at(i);
    if (quote != u'"' && quote != u'\'')
        return end;
    qsizetype close = i + 1;
    while (close < text.size() && (text.at(close) != quote || (close + 1 < text.size() && text.at(close + 1) == quote)))
        close += text.at(close) == quote ? 2 : 1;
    const qsizetype semicolon = text.indexOf(u';', qMin(close + 1, text.size()));
    return qMax(end, semicolon < 0 ? text.size() : semicolon);
}

} // namespace

bool Item::is(QLatin1StringView name) const
{
    return key.compare(name, Qt::CaseInsensitive) == 0;
}

bool Item::isPassword() const
{
    return is(QLatin1StringView("pwd")) || is(QLatin1StringView("password"));
}

QList<Item> items(QStringView text)
{
    QList<Item> out;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && (isBlank(text.at(i)) || text.at(i) == u';'))
            ++i;
        const qsizetype equals = text.indexOf(u'=', i);
        if (i >= text.size() || equals < 0)
            break;
        Item item;
        item.begin = i;
        item.key = text.sliced(i, equals - i).trimmed().toString();
        item.valueBegin = equals + 1;
        bool braced = false;
        item.end = valueEnd(text, item.valueBegin, &braced);
        const QStringView value = text.sliced(item.valueBegin, item.end - item.valueBegin);
        item.value = braced ? unbraced(value) : value.toString();
        out.append(std::move(item));
        i = out.last().end;
    }
    return out;
}

QString value(QStringView text, QLatin1StringView key)
{
    QString found;
    for (const Item &item : items(text)) {
        if (item.is(key))
            found = item.value.isNull() ? QStringLiteral("") : item.value;
    }
    return found;
}

QString quoted(const QString &value)
{
    // Plain wherever the driver manager reads it back plain: FreeTDS 1.3
    // (Debian 12's) reads a braced value up to the first "};", so that a
    // doubled brace reaches the server doubled.
    const bool plain = !value.contains(u';') && !value.startsWith(u'{')
                       && (value.isEmpty() || (!isBlank(value.front()) && !isBlank(value.back())));
    if (plain)
        return value;
    return u'{' + QString(value).replace(u'}', QLatin1String("}}")) + u'}';
}

QString withValue(const QString &text, const Item &item, const QString &value)
{
    return text.left(item.valueBegin) + quoted(value) + text.mid(item.end);
}

QString masked(const QString &text)
{
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype key = passwordKeyAt(text, i);
        if (key == 0)
            continue;
        const qsizetype valueBegin = i + key;
        const qsizetype end = maskedEnd(text, valueBegin);
        out += QStringView(text).sliced(copied, valueBegin - copied);
        out += QLatin1String("***");
        copied = end;
        i = end > valueBegin ? end - 1 : valueBegin - 1;
    }
    return copied == 0 ? text : out + QStringView(text).sliced(copied);
}

namespace {

QString connectionItem(const QList<Item> &items, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        for (const Item &item : items) {
            if (item.is(QLatin1StringView(key)) && !item.value.trimmed().isEmpty())
                return item.value.trimmed();
        }
    }
    return {};
}

} // namespace

QString describeTarget(const QString &connectionString)
{
    const QList<Item> items = ConnectionString::items(connectionString);
    const QString server = connectionItem(items, {"server", "dsn", "data source"});
    const QString port = connectionItem(items, {"port"});
    QString text = QStringLiteral("server %1").arg(port.isEmpty() ? server : server + u',' + port);
    const QString database = connectionItem(items, {"database", "initial catalog"});
    if (!database.isEmpty())
        text += QStringLiteral(" (database %1)").arg(database);
    const QString user = connectionItem(items, {"uid", "user id"});
    if (!user.isEmpty())
        text += QStringLiteral(" as %1").arg(user);
    else if (!connectionItem(items, {"trusted_connection", "integrated security"}).isEmpty())
        text += QStringLiteral(" with integrated security");
    return text;
}

} // namespace ConnectionString
