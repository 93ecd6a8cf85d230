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
// The two-group catalogue the full one is compared with.
void generateSmallCatalogue(TADOConnection &data);
