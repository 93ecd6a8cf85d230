#pragma once

#include "platform_tds_export.h"
#include "types.h"
#include "wire.h"

#include "platform/core/resultset.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace Tds {

namespace Token {
constexpr quint8 TabName = 0xA4, ColInfo = 0xA5;
constexpr quint8 ReturnStatus = 0x79, ColMetadata = 0x81, Order = 0xA9, Error = 0xAA, Info = 0xAB, ReturnValue = 0xAC,
                 LoginAck = 0xAD, FeatureExtAck = 0xAE, Row = 0xD1, EnvChange = 0xE3, Done = 0xFD, DoneProc = 0xFE,
                 DoneInProc = 0xFF;
}

namespace DoneStatus {
constexpr quint16 Final = 0x00, More = 0x01, Error = 0x02, InTransaction = 0x04, Count = 0x10, Attention = 0x20,
                  ServerError = 0x100;
}

namespace EnvChange {
constexpr quint8 Database = 1, Language = 2, PacketSize = 4, SqlCollation = 7, BeginTransaction = 8,
                 CommitTransaction = 9, RollbackTransaction = 10, ResetAck = 18;
}

// A server message (ERROR or INFO).
struct ServerMessage
{
    int number = 50000;
    int state = 1;
    int severity = 16; // 10 and below is information
    QString text;
    QString procedure;
    int line = 1;
};

// The tokens of a reply, written one after the other into one message.
class PLATFORM_TDS_EXPORT TokenWriter
{
public:
    explicit TokenWriter(QString serverName) : m_serverName(std::move(serverName)) {}

    // Whether each COLMETADATA is followed by TABNAME and COLINFO, the base
    // table and column of every column (SET NO_BROWSETABLE ON asks for it).
    void setBrowseInfo(bool on) { m_browseInfo = on; }

    void loginAck(const QString &program, quint32 tdsVersion);
    void envChange(quint8 type, const QString &newValue, const QString &oldValue);
    void envChangeBytes(quint8 type, const QByteArray &newValue, const QByteArray &oldValue);
    void message(const ServerMessage &m);
    void done(quint8 token, quint16 status, quint16 command, quint64 rows);
    void returnStatus(qint32 status);
    // Hands what was written so far to `spill` between rows once it holds
    // `threshold` bytes, so that a long result goes out while it is still
    // being written; spill takes what it sent from the front.
    void setSpill(std::function<void(QByteArray &)> spill, qsizetype threshold);
    // A result set: COLMETADATA and its rows. Throws ValueError when a value
    // does not fit its column; the rows before it stay written (as SQL
    // Server sends them before the error), nothing of that row.
    void resultSet(const ResultSet &set);
    void columns(const QList<ResultColumn> &columns);
    // ROW tokens alone, typed as columns() typed them.
    void rows(const ResultSet &set);
    void returnValue(int ordinal, const QString &name, const TypeInfo &type, const QVariant &value);

    qsizetype size() const;
    QByteArray take();

private:
    Writer &w() { return m_out; }
    void writeRows(const ResultSet &set, const QList<TypeInfo> &types);
    QString m_serverName;
    Writer m_out;
    bool m_browseInfo = false;
    std::function<void(QByteArray &)> m_spill;
    qsizetype m_spillAt = 0;
};

} // namespace Tds
