#pragma once

#include "platform_core_export.h"

#include <QList>
#include <QString>
#include <QStringView>

// Connection strings, read as unixODBC's driver manager reads them, for
// every layer that looks into one: the data layer (its provider items and
// login timeout), the delivery agent (passwords and variables), the host and
// hqcopy-admin (what a message may show). A check made here reads a text as
// the driver manager will.
//
// The reading: items "key=value" one after another; blanks and ';' before a
// key are skipped; the key runs up to the next '=' (a text without one ends
// the items); a value that begins with '{' right after the '=' runs up to
// the first '}' that is not doubled ("}}" stands for '}'), anything else up
// to the next ';'. Double and single quotes mean nothing: Database="x;PWD=y"
// is the item Database with the value "x and the item PWD with y".
namespace ConnectionString {

struct Item
{
    QString key;   // as written, blanks around it removed
    QString value; // as the driver manager reads it
    qsizetype begin = 0;      // where the key begins
    qsizetype valueBegin = 0; // where the value begins (its '{' when braced)
    qsizetype end = 0;        // past the value (its '}' when braced); the ';' after it excluded

    // Whether the key is `name`, ASCII letters compared without case.
    PLATFORM_CORE_EXPORT bool is(QLatin1StringView name) const;
    // PWD or Password.
    PLATFORM_CORE_EXPORT bool isPassword() const;
};

PLATFORM_CORE_EXPORT QList<Item> items(QStringView text);

// The value of the last item named `key` (the driver manager keeps the last
// of several), or a null string when there is none.
PLATFORM_CORE_EXPORT QString value(QStringView text, QLatin1StringView key);

// A value written so that the driver manager reads it back as it is: plain
// unless it holds a ';', begins with '{' or begins or ends with a blank,
// else in braces with every '}' doubled (which FreeTDS 1.3 reads wrong).
PLATFORM_CORE_EXPORT QString quoted(const QString &value);

// The text with `value` written in place of the item's value.
PLATFORM_CORE_EXPORT QString withValue(const QString &text, const Item &item, const QString &value);

// A text for logs and messages: a connection string, or a message that
// quotes one, with the value of every PWD or Password item replaced by
// "***". The value is read as the driver manager reads it, and further
// where a quote that the writer may have meant opens it (PWD="a;b" loses
// all of "a;b"), so that no part of a password shows.
PLATFORM_CORE_EXPORT QString masked(const QString &text);

// What a connection string reaches, for messages and prompts, without its
// secrets: "server hq-db,1433 (database zndata) as hq_admin".
PLATFORM_CORE_EXPORT QString describeTarget(const QString &connectionString);

} // namespace ConnectionString
