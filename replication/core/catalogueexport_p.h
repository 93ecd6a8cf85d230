#pragma once

#include "platform/core/exception.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>

// The columns of the catalogue file's lines and the list of refused lines,
// shared by its reader and the import.
namespace CatalogueFile::Internal {

// Column names per section, in line order.
inline const QStringList groupColumns{"group_no", "group_name", "status", "type"};
inline const QStringList tableColumns{"group_no", "tablename", "enabled", "allfield", "isnullable", "description", "wheres"};
inline const QStringList subscriptionColumns{"group_no", "bm_code"};
inline const QStringList siteColumns{"bm_code", "bm_name"};

// Booleans of the database, 0 or 1 in the file.
inline bool isFlag(const QString &column)
{
    return column == u"status" || column == u"enabled" || column == u"allfield";
}

// The refused lines of a file, told all at once in line order.
class Refusals
{
public:
    void add(int line, const QString &text) { m_lines.append({line, text}); }
    void throwAny()
    {
        if (m_lines.isEmpty())
            return;
        std::stable_sort(m_lines.begin(), m_lines.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList shown;
        for (qsizetype i = 0; i < std::min<qsizetype>(m_lines.size(), listed); ++i)
            shown.append(QStringLiteral("第%1行：%2").arg(m_lines.at(i).first).arg(m_lines.at(i).second));
        if (m_lines.size() > listed)
            shown.append(QStringLiteral("……另有 %1 处").arg(m_lines.size() - listed));
        throw Exception(shown.join(u'\n'));
    }

private:
    // At most this many are listed.
    static constexpr qsizetype listed = 20;
    QList<std::pair<int, QString>> m_lines;
};

} // namespace CatalogueFile::Internal
