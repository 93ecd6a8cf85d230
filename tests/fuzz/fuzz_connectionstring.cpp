// The connection-string reader: keys come out trimmed and free of '=',
// every item lies inside the text in order, and writing the items back with
// quoted values reads back the same items.

#include "fuzzsupport.h"

#include "platform/core/connectionstring.h"

namespace {

using Items = QList<ConnectionString::Item>;

// Keys are written bare and only values are quoted, so a semicolon inside a value does not end the
// item.
QString write(const Items &items)
{
    QStringList parts;
    for (const ConnectionString::Item &item : items)
        parts << item.key + u'=' + ConnectionString::quoted(item.value);
    return parts.join(u';');
}

// The angle brackets make blanks at the ends of a key or value visible in a failure report.
QString show(const Items &items)
{
    QStringList parts;
    for (const ConnectionString::Item &item : items)
        parts << u'<' + item.key + QLatin1String("> = <") + item.value + u'>';
    return parts.join(u'\n');
}

// Positions are left out, since quoting shifts them.
bool sameItems(const Items &a, const Items &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).key != b.at(i).key || a.at(i).value != b.at(i).value)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = Fuzz::text(data, size);
    const Items items = ConnectionString::items(text);
    qsizetype last = 0;
    for (const ConnectionString::Item &item : items) {
        Fuzz::require(item.key == item.key.trimmed(), "a key not trimmed", item.key);
        Fuzz::require(!item.key.contains(u'='), "a key holding '='", item.key);
        // last is the end of the item before, so items may touch but not overlap. At least one
        // character must precede the value, while the value itself may be empty.
        Fuzz::require(last <= item.begin && item.begin < item.valueBegin && item.valueBegin <= item.end
                          && item.end <= text.size(),
                      "an item outside the text or out of order", text);
        last = item.end;
    }
    // Comes after the key checks because write relies on them: a key holding '=' would be cut at
    // the wrong place when read again.
    const QString written = write(items);
    const Items again = ConnectionString::items(written);
    Fuzz::require(sameItems(again, items), "quoted values do not read back",
                  written + u'\n' + show(items) + u"\n--\n" + show(again));
    return 0;
}
