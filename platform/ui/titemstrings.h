#pragma once

#include "platform_ui_export.h"

#include <QString>
#include <QStringList>

// The item texts of a list control (the family's Items of a list box or
// combo box): a view onto the control's items, changed in place.
class PLATFORM_UI_EXPORT TItemStrings
{
public:
    virtual ~TItemStrings();

    virtual int Count() const = 0;
    virtual QString Strings(int index) const = 0;
    virtual void SetStrings(int index, const QString &text) = 0;
    virtual int Add(const QString &text) = 0;
    virtual void Insert(int index, const QString &text) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    QString operator[](int index) const { return Strings(index); }
    int IndexOf(const QString &text) const;
    void Assign(const QStringList &texts);
    void AddStrings(const QStringList &texts);
    QStringList toStringList() const;
    // Items joined by line breaks.
    QString Text() const;
    void SetText(const QString &text);
};
