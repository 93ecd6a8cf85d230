#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <memory>

class QProcess;
class TFrmhq_copy;

// One message shown through the host's message service.
struct ShownMessage
{
    QString text;
    QString caption;
    int kind = 0;
    bool operator==(const ShownMessage &other) const = default;
};

// A fresh demo server in a temporary folder, the host services on it, and
// every message box recorded (questions answered from a queue, default yes).
class HostFixture
{
public:
    HostFixture();
    ~HostFixture();

    QString folder() const { return m_dir.path(); }

    // Statement batch on the data database, outside the window.
    void exec(const QString &sql) const;
    // First column of the first row, null when none.
    QVariant scalar(const QString &sql) const;
    int count(const QString &sql) const { return scalar(sql).toInt(); }
    bool triggerExists(const QString &table) const;

    // Empties the catalogue and gives it two groups:
    // G01 "门店销售" (enabled) publishing t_sale (keys bill_no,shop_code),
    // G02 "库存" publishing t_stock, site S01 subscribed to G01 and G02,
    // site S02 to G01. Business tables t_sale, t_stock, t_goods, t_price
    // exist with dictionary rows.
    void seedCatalogue() const;

    TFrmhq_copy *openMainWindow();

    QList<ShownMessage> messages;
    QList<int> answers;           // answers to the next questions (kinds 1 and 3)
    // Shows each message in a real modal box, closed once it is up: the
    // nested event loop a user's box runs, with its focus changes.
    bool realMessageBoxes = false;
    // Shows each message in the host's own box and answers it as a user
    // does: the next key of boxKeys (Enter once they are used up) pressed
    // in the active modal widget. The answer is the box's.
    bool keyedBoxes = false;
    QList<Qt::Key> boxKeys;
    std::function<void(const ShownMessage &)> onMessage;

    static QString dataConnectionString(const QString &folder);
    // Whether the host reaches the server over the network: with
    // HQCOPY_FIXTURE_SERVER=hqserver the fixture serves its folder with a
    // real hqserver and connects through ODBC (FreeTDS's driver).
    bool overNetwork() const { return m_server != nullptr; }

private:
    QString startServer(const QString &database);
    void stopServer();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    int m_port = 0;
    QString m_password;
};

char *toString(const ShownMessage &message);
