/*
 * Turns SQL text with `:name` markers into text with `?` marks plus a name list, and keeps one
 * value holder per distinct name. The list keeps repeats so it matches the marks by position;
 * setNames folds them.
 */
#include "tparameters.h"

#include "platform/core/exception.h"
#include "platform/core/sqllexer.h"

TParameters::TParameters() = default;
TParameters::~TParameters() = default;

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
    // Destroys the old parameters: their values are lost and pointers obtained from FindParam or
    // ParamByName dangle.
    m_items.clear();
    for (const QString &name : names) {
        // The first spelling wins: x, X, y gives two parameters, x and y.
        if (!FindParam(name))
            m_items.push_back(std::make_unique<TParameter>(name));
    }
}

namespace Data {

ParsedSql parseParameters(const QString &text)
{
    // Read as the server reads T-SQL: a colon inside a literal, a delimited
    // name or a comment marks no parameter.
    using Kind = Sql::Token::Kind;
    ParsedSql parsed;
    parsed.sql.reserve(text.size());
    Sql::Lexer lexer(text);
    Sql::TokenView next = lexer.next();
    while (next.kind != Kind::End) {
        const Sql::TokenView t = next;
        next = lexer.next();
        // The name must touch the colon: `a = :x` gives `a = ?` and the name x, but `: x` is no
        // marker.
        if (t.isPunct(QLatin1StringView(":")) && next.pos == t.end()
            && (next.kind == Kind::Word || next.kind == Kind::Number)) {
            parsed.names.append(next.text.toString());
            parsed.sql += u'?';
            next = lexer.next();
            continue;
        }
        parsed.sql += t.text;
        // Both colons are consumed together, or the second would pair with fn_x and become a `?`.
        if (t.isPunct(QLatin1StringView(":")) && next.isPunct(QLatin1StringView(":"))) {
            parsed.sql += next.text; // ::fn_x, no parameter
            next = lexer.next();
        }
    }
    return parsed;
}

} // namespace Data
