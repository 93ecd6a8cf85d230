#pragma once

#include <QString>

class TADOConnection;

// The size of the generated catalogue; scale 1 is a large chain's.
struct CatalogueSize
{
    int groups = 2000;
    int publishedRows = 40000;
    int subscriptions = 10000;
    int dictionaryTables = 20000;
    int groupTables = 500;    // real tables of the group that is saved
    int captureRows = 100000; // rows of each capture statement
    int oneRowTransactions = 3000;
    int writtenGroups = 0; // only the rows of the first n groups are written (0: every group's)

    static CatalogueSize scaled(double scale);
};

// Group number of the group with the real tables (the last one).
QString savedGroupNo(const CatalogueSize &size);
// Business table i of that group: its name and key list. Keys are an int,
// a datetime and an int, or a varchar column, in turn.
QString groupTableName(int i);
QString groupTableKeys(int i);

// Fills the demo server's catalogue (zndata) and dictionary (znsys) through
// the data layer: groups, published tables, subscriptions, dictionary
// tables and the group's real tables with a few rows each.
void generateCatalogue(TADOConnection &data, const CatalogueSize &size);
// The two-group catalogue the full one is compared with: the full one's
// first two groups, each with the same published tables and subscribers,
// and four dictionary tables. The window opens on the first and moves
// between the two, as it does on the full one.
void generateTwoGroupCatalogue(TADOConnection &data, const CatalogueSize &full);
