#pragma once

namespace Server {
class SessionPrivate;
}

namespace Server::Internal {

// Subtype that marks a text value as a date-time (getdate(), convert(datetime)).
inline constexpr unsigned int kDateSubtype = 'D';

// Registers the collations HQCI (ASCII case-insensitive, trailing blanks
// ignored) and HQDT (date-time texts compared as date-times) and the hq_*
// functions that translated statements call.
void registerFunctions(SessionPrivate &d);

} // namespace Server::Internal
