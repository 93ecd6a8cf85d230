#pragma once

#include "platform_tds_export.h"

#include <QString>
#include <QStringList>

namespace Tds {

// Writes a new self-signed certificate (ECDSA P-256, SHA-256, valid for a
// year) for `names` (host names and IP addresses) and its key, the key
// readable by its owner alone. For a demo or a test: clients must be told
// to trust it. Throws std::runtime_error with the reason.
PLATFORM_TDS_EXPORT void makeSelfSignedCertificate(const QString &certificateFile, const QString &keyFile,
                                                   const QStringList &names);

} // namespace Tds
