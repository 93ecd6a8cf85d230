#pragma once

#include "platform_data_export.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

// One named parameter of a query (`:name` in its SQL text).
class PLATFORM_DATA_EXPORT TParameter
{
public:
    explicit TParameter(QString name) : m_name(std::move(name)) {}

    QString Name() const { return m_name; }
    QVariant Value() const { return m_value; }
    void SetValue(const QVariant &value) { m_value = value; }

private:
    QString m_name;
    QVariant m_value;
};

// The parameters of a query, one per distinct name (compared without regard
// to case) in order of first occurrence.
class PLATFORM_DATA_EXPORT TParameters
{
public:
    TParameters();
    ~TParameters();
    TParameters(const TParameters &) = delete;
    TParameters &operator=(const TParameters &) = delete;

    // Throws EDatabaseError "Parameter 'x' not found".
    TParameter *ParamByName(const QString &name);
    TParameter *FindParam(const QString &name);
    int Count() const { return int(m_items.size()); }
    TParameter *Items(int index) { return m_items.at(size_t(index)).get(); }

    // Replaces the list by these names (values start empty).
    void setNames(const QStringList &names);
    void clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TParameter>> m_items;
};

namespace Data {

// A statement with its `:name` markers replaced by `?`; `names` holds the
// name of each marker in order (a name used twice is listed twice).
// Markers inside string literals, quoted or bracketed names and comments
// are not parameters; `::` is kept as it stands.
struct ParsedSql
{
    QString sql;
    QStringList names;
};

PLATFORM_DATA_EXPORT ParsedSql parseParameters(const QString &text);

} // namespace Data
