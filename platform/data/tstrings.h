#pragma once

#include "platform_data_export.h"

#include <QStringList>

// The family's string list (a query's SQL text, a memo's lines).
class PLATFORM_DATA_EXPORT TStrings
{
public:
    void Clear() { lines.clear(); }
    void Add(const QString &line) { lines.append(line); }
    // Lines joined, each ended by a line break (as the family's Text is).
    QString Text() const;
    void SetText(const QString &text);
    int Count() const { return int(lines.size()); }
    QString operator[](int index) const { return lines.at(index); }

    QStringList lines;
};
