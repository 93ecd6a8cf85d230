#pragma once

#include <QByteArray>
#include <QString>

// The delivery agent's mark. hqsync marks every connection it opens with
// SET CONTEXT_INFO 0x485153594e43 ("HQSYNC"): what it writes was captured
// at another site, and a capture trigger that recorded it again would echo
// it back. Every capture trigger, on either server, leaves such writes
// alone.
namespace Capture {

// The mark's bytes, at the start of the context info.
inline constexpr char kAgentMark[] = "HQSYNC";
// The mark as SET CONTEXT_INFO's binary literal.
inline constexpr char kAgentMarkLiteral[] = "0x485153594e43";

// Whether the literal spells the mark's bytes, as lower-case hex after 0x.
constexpr bool spellsMark(const char *literal, const char *mark)
{
    constexpr char digits[] = "0123456789abcdef";
    if (literal[0] != '0' || literal[1] != 'x')
        return false;
    literal += 2;
    for (; *mark; ++mark, literal += 2) {
        const auto byte = static_cast<unsigned char>(*mark);
        if (literal[0] != digits[byte >> 4] || literal[1] != digits[byte & 15])
            return false;
    }
    return *literal == 0;
}
static_assert(spellsMark(kAgentMarkLiteral, kAgentMark));

inline QByteArray agentMark()
{
    return QByteArray(kAgentMark);
}

// The condition of an embedded capture trigger's WHEN: its connection does
// not begin its context info with the mark.
inline QString agentMarkCondition()
{
    return QStringLiteral("substr(hq_context_info(), 1, %1) IS NOT x'%2'")
        .arg(agentMark().size())
        .arg(QString::fromLatin1(agentMark().toHex()));
}

} // namespace Capture
