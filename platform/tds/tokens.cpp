/*
 * Writes the tokens of a TDS reply into one growing buffer, m_out, which w() also returns. Tokens
 * that carry a 16-bit length are first built in a scratch Writer, because the length goes before
 * the body. Result sets go out as COLMETADATA followed by ROW tokens, and both sides take their
 * wire types from typeOfColumn, so that values match the metadata the client was given. A row that
 * fails is rolled back before its error is passed on, and between rows the buffer can be handed to
 * a spill function.
 */
#include "tokens.h"

#include "wire.h"

namespace Tds {

namespace {

// The column flags of COLMETADATA: nullable, updatable when the column is
// a base table's, identity.
quint16 columnFlags(const ResultColumn &c)
{
    quint16 flags = 0;
    if (c.nullable)
        flags |= 0x0001;
    flags |= c.table.isEmpty() ? 0x0000 : 0x0008; // updatable: 1 (read/write) in bits 2-3
    if (c.identity)
        flags |= 0x0010;
    // No base table means an expression: a nullable one gets 0x0001 | 0x0020 = 0x0021.
    if (c.table.isEmpty())
        flags |= 0x0020; // computed
    return flags;
}

// TABNAME and COLINFO: the base tables, then each column's table, key flag
// and base name.
void writeBrowseInfo(Writer &w, const QList<ResultColumn> &columns)
{
    QStringList tables;
    for (const ResultColumn &c : columns) {
        if (!c.table.isEmpty() && !tables.contains(c.table))
            tables << c.table;
    }
    // With no base table at all, neither token is written.
    if (tables.isEmpty())
        return;
    Writer names;
    for (const QString &table : std::as_const(tables)) {
        names.u8(1);
        names.usVarchar(table);
    }
    w.u8(Token::TabName);
    w.u16(quint16(names.size()));
    w.bytes(names.data());
    Writer info;
    // The column number is a single byte, so columns past the 255th are left out.
    for (qsizetype i = 0; i < columns.size() && i < 255; ++i) {
        const ResultColumn &c = columns.at(i);
        // Table numbers count from 1 in the order of TABNAME; 0 stands for an expression.
        const int table = c.table.isEmpty() ? 0 : int(tables.indexOf(c.table)) + 1;
        const bool renamed = table > 0 && !c.column.isEmpty() && c.column != c.name;
        info.u8(quint8(i + 1));
        info.u8(quint8(table));
        // A renamed key column gets 0x08 | 0x20 = 0x28, and 0x20 tells the reader that the base
        // name follows.
        info.u8(quint8((table == 0 ? 0x04 : 0) | (c.primaryKey ? 0x08 : 0) | (renamed ? 0x20 : 0)));
        if (renamed)
            info.bVarchar(c.column);
    }
    w.u8(Token::ColInfo);
    w.u16(quint16(info.size()));
    w.bytes(info.data());
}

void writeColumns(Writer &w, const QList<ResultColumn> &columns, QList<TypeInfo> *types, bool browseInfo)
{
    w.u8(Token::ColMetadata);
    if (columns.isEmpty()) {
        w.u16(0xFFFF); // no metadata
        return;
    }
    w.u16(quint16(columns.size()));
    for (const ResultColumn &c : columns) {
        const TypeInfo t = typeOfColumn(c);
        w.u32(0); // user type
        w.u16(columnFlags(c));
        writeTypeInfo(w, t, true);
        w.bVarchar(c.name);
        // Kept in column order, because writeRows looks types up by column index.
        if (types)
            types->append(t);
    }
    if (browseInfo)
        writeBrowseInfo(w, columns);
}

} // namespace

qsizetype TokenWriter::size() const
{
    return m_out.size();
}

QByteArray TokenWriter::take()
{
    return m_out.take();
}

void TokenWriter::loginAck(const QString &program, quint32 tdsVersion)
{
    Writer t;
    t.u8(1); // interface: T-SQL
    // Big-endian, unlike the other integers of the reply.
    t.u32be(tdsVersion);
    t.bVarchar(program);
    t.u8(11); // program version: 11.0.2100
    t.u8(0);
    // The build number goes high byte first: 2100 is 8 * 256 + 52.
    t.u8(2100 >> 8);
    t.u8(2100 & 0xff);
    w().u8(Token::LoginAck);
    w().u16(quint16(t.size()));
    w().bytes(t.data());
}

void TokenWriter::envChange(quint8 type, const QString &newValue, const QString &oldValue)
{
    Writer t;
    t.u8(type);
    t.bVarchar(newValue);
    t.bVarchar(oldValue);
    w().u8(Token::EnvChange);
    w().u16(quint16(t.size()));
    w().bytes(t.data());
}

void TokenWriter::envChangeBytes(quint8 type, const QByteArray &newValue, const QByteArray &oldValue)
{
    Writer t;
    t.u8(type);
    t.bVarbyte(newValue);
    t.bVarbyte(oldValue);
    w().u8(Token::EnvChange);
    w().u16(quint16(t.size()));
    w().bytes(t.data());
}

void TokenWriter::message(const ServerMessage &m)
{
    Writer t;
    t.u32(quint32(m.number));
    t.u8(quint8(m.state));
    t.u8(quint8(m.severity));
    // The text is cut where the token's own length could no longer say it.
    t.usVarchar(m.text.left(16000));
    t.bVarchar(m_serverName);
    t.bVarchar(m.procedure);
    t.u32(quint32(m.line));
    // Severity 10 still goes out as INFO, 11 is the first to be an ERROR.
    w().u8(m.severity > 10 ? Token::Error : Token::Info);
    w().u16(quint16(t.size()));
    w().bytes(t.data());
}

// The caller picks DONE, DONEPROC or DONEINPROC; they share this layout, which has no length
// field.
void TokenWriter::done(quint8 token, quint16 status, quint16 command, quint64 rows)
{
    w().u8(token);
    w().u16(status);
    w().u16(command);
    w().u64(rows);
}

void TokenWriter::returnStatus(qint32 status)
{
    w().u8(Token::ReturnStatus);
    w().u32(quint32(status));
}

void TokenWriter::columns(const QList<ResultColumn> &columns)
{
    writeColumns(w(), columns, nullptr, m_browseInfo);
}

void TokenWriter::setSpill(std::function<void(QByteArray &)> spill, qsizetype threshold)
{
    m_spill = std::move(spill);
    m_spillAt = threshold;
}

void TokenWriter::writeRows(const ResultSet &set, const QList<TypeInfo> &types)
{
    const int columns = set.columnCount();
    const int rows = set.rowCount();
    for (int r = 0; r < rows; ++r) {
        // Measured anew for each row, since a spill after the previous row may have shortened the
        // buffer.
        const qsizetype rowStart = m_out.size();
        try {
            m_out.u8(Token::Row);
            for (int c = 0; c < columns; ++c)
                writeValue(m_out, types.at(c), set.value(r, c));
        } catch (const ValueError &) {
            // Drops the half-written row, so that an error token can follow the last complete one.
            m_out.truncate(rowStart);
            throw;
        }
        // Checked only after a whole row, so the rollback above never reaches bytes already sent.
        if (m_spill && m_out.size() >= m_spillAt)
            m_spill(m_out.buffer());
    }
}

void TokenWriter::resultSet(const ResultSet &set)
{
    QList<TypeInfo> types;
    writeColumns(m_out, set.columns, &types, m_browseInfo);
    writeRows(set, types);
}

// Works the types out again from the columns, so the set must have the same columns as the
// metadata sent before.
void TokenWriter::rows(const ResultSet &set)
{
    QList<TypeInfo> types;
    for (const ResultColumn &c : set.columns)
        types << typeOfColumn(c);
    writeRows(set, types);
}

void TokenWriter::returnValue(int ordinal, const QString &name, const TypeInfo &type, const QVariant &value)
{
    // Built aside: when writeValue throws, m_out has nothing of this token.
    Writer out;
    out.u8(Token::ReturnValue);
    out.u16(quint16(ordinal));
    out.bVarchar(name);
    out.u8(0x01); // an output parameter
    out.u32(0);   // user type
    out.u16(0x0001);
    writeTypeInfo(out, type, false);
    writeValue(out, type, value);
    m_out.bytes(out.data());
}

} // namespace Tds
