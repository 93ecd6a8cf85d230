/*
 * Turns SQL with named markers into SQL with positional ones and keeps the values by name.
 * parseParameters lists a name for each marker, repeats included, while setNames keeps one
 * parameter per distinct name. A caller can therefore walk the parsed names in order and look up
 * each value with ParamByName.
 */
#include "tparameters.h"

#include "platform/core/exception.h"

TParameters::TParameters() = default;
TParameters::~TParameters() = default;

// The list keeps ownership; the pointer is valid until setNames or clear.
TParameter *TParameters::FindParam(const QString &name)
{
    for (const auto &item : m_items) {
        if (item->Name().compare(name, Qt::CaseInsensitive) == 0)
            return item.get();
    }
    return nullptr;
}

TParameter *TParameters::ParamByName(const QString &name)
{
    if (TParameter *parameter = FindParam(name))
        return parameter;
    throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

void TParameters::setNames(const QStringList &names)
{
    m_items.clear();
    for (const QString &name : names) {
        // Names id, ID, day give two parameters, id and day; the first spelling stays.
        if (!FindParam(name))
            m_items.push_back(std::make_unique<TParameter>(name));
    }
}

namespace Data {

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

// Index just past a literal or quoted name that starts at i with `quote`
// and ends with `close` (doubled close characters stay inside).
int skipQuoted(const QString &text, int i, QChar close)
{
    const int n = int(text.size());
    ++i;
    while (i < n) {
        if (text.at(i) == close) {
            // In 'it''s' the doubled quote is stepped over as a pair, so the literal ends at the
            // last quote.
            if (i + 1 < n && text.at(i + 1) == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return n;
}

} // namespace

// For "a = :id AND t = '10:30'" the result is "a = ? AND t = '10:30'" with the single name id.
ParsedSql parseParameters(const QString &text)
{
    ParsedSql parsed;
    parsed.sql.reserve(text.size());
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        int end = i + 1;
        if (c == u'\'' || c == u'"') {
            end = skipQuoted(text, i, c);
        } else if (c == u'[') {
            end = skipQuoted(text, i, u']');
        } else if (c == u'-' && i + 1 < n && text.at(i + 1) == u'-') {
            end = int(text.indexOf(u'\n', i));
            end = end < 0 ? n : end;
        } else if (c == u'/' && i + 1 < n && text.at(i + 1) == u'*') {
            end = int(text.indexOf(QStringLiteral("*/"), i + 2));
            end = end < 0 ? n : end + 2;
        } else if (c == u':') {
            if (i + 1 < n && text.at(i + 1) == u':') {
                end = i + 2;
            } else if (i + 1 < n && isNameChar(text.at(i + 1))) {
                end = i + 1;
                while (end < n && isNameChar(text.at(end)))
                    ++end;
                parsed.names.append(text.mid(i + 1, end - i - 1));
                parsed.sql += u'?';
                i = end;
                continue;
            }
        }
        // Everything but a marker is copied unchanged, including a lone colon.
        parsed.sql += QStringView(text).mid(i, end - i);
        i = end;
    }
    return parsed;
}

} // namespace Data
