#pragma once

namespace Server {
class SessionPrivate;
}

namespace Server::Internal {

// Subtype that marks a text value as a date-time (getdate(), convert(datetime)).
inline constexpr unsigned int kDateSubtype = 'D';
// Subtype that marks a number as a money value (a money column read by a
// change-capture expression), so that convert() formats it as SQL Server
// formats money.
inline constexpr unsigned int kMoneySubtype = 'M';

// Registers the collations HQCI (ASCII case-insensitive, trailing blanks
// ignored) and HQDT (date-time texts compared as date-times) and the hq_*
// functions that translated statements call.
void registerFunctions(SessionPrivate &d);

} // namespace Server::Internal
