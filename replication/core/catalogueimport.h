#pragma once

#include "replication_core_export.h"
#include "catalogueexport.h"

class TADOConnection;

namespace CatalogueFile {

struct ImportOptions
{
    // Run everything, then roll it back: the same checks and statements as
    // the import, nothing kept.
    bool dryRun = false;
    // A file without groups may remove every group of the catalogue.
    bool allowEmpty = false;
};

// Makes the catalogue what `wanted` says, in one transaction: a group no
// longer wanted is deleted with its triggers, a table that moves between
// groups leaves its old group first, each new or changed group goes through
// the window's save (checks, triggers, catalogue writes), the subscriptions
// are brought in line. Sites are not written.
//
// `readEarlier` is the catalogue that the changes were computed from: when
// another user has stored anything since, nothing is changed and
// EDatabaseError tells so. Before anything is written every row that the
// import stores is checked as the window checks it, and a subscription it
// adds must name a site of the chain (shop); the refusals name their lines.
// A refusal of the save names its group's line. Throws Exception for a
// refusal; nothing is changed then.
REPLICATION_CORE_EXPORT void import(TADOConnection *connection, const Catalogue &readEarlier, const Catalogue &wanted,
                               const ImportOptions &options = {});

} // namespace CatalogueFile
