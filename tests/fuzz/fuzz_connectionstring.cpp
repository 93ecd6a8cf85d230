// The connection-string parser: keys come out trimmed, lower case and free
// of '=' and ';', and writing the items back with quoted values parses to
// the same items.

#include "fuzzsupport.h"

#include "platform/data/provider.h"

namespace {

using Items = QList<std::pair<QString, QString>>;

QString write(const Items &items)
{
    QStringList parts;
    for (const auto &[key, value] : items)
        parts << key + QLatin1String("=\"") + QString(value).replace(u'"', QLatin1String("\"\"")) + u'"';
    return parts.join(u';');
}

QString show(const Items &items)
{
    QStringList parts;
    for (const auto &[key, value] : items)
        parts << u'<' + key + QLatin1String("> = <") + value + u'>';
    return parts.join(u'\n');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Items items = Data::parseConnectionString(Fuzz::text(data, size));
    for (const auto &[key, value] : items) {
        Fuzz::require(!key.isEmpty(), "an empty key");
        Fuzz::require(key == key.trimmed() && key == key.toLower(), "a key not trimmed or not lower case", key);
        Fuzz::require(!key.contains(u'=') && !key.contains(u';'), "a key holding '=' or ';'", key);
    }
    const QString written = write(items);
    const Items again = Data::parseConnectionString(written);
    Fuzz::require(again == items, "quoted values do not read back", written + u'\n' + show(items) + u"\n--\n" + show(again));
    return 0;
}
