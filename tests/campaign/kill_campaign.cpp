// The kill campaign: the demo server on ephemeral ports, and a cashier program killed with
// SIGKILL at random moments and started again over the same till database, again and again,
// while faults of the server come and go. At the end the queue is delivered and the
// server's ledger is read: every sale the cashier was told was recorded must be booked
// exactly once, no sale twice, and no recorded sale may be back among the open sales.
//
//   kill_campaign --lives N [--cashier window|services] [--seed S] [--max-life-ms MS] [--keep DIR]
//
// The window cashier drives the real program by its keys; the services cashier builds the
// same till without widgets and calls the application state. For the window cashier the
// campaign picks the two products and gives them stock enough for every sale, since the
// program sells no more than the stock it was told.
//
// Exit code 0: no violation; 1: violations (listed); 2: the campaign could not run.

#include "campaign_faults.h"
#include "campaign_files.h"

#include "domain/json/json.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

using namespace talvora;
using namespace talvora::campaign;

namespace {

// Thrown for anything that keeps the campaign from running to a verdict; main catches it and exits
// with 2. A broken rule of the till is not thrown: it goes into m_violations and gives exit 1.
class CampaignError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Flushed at once, so progress and the report show up in order even when standard output is a
// pipe.
void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Rows of a database file opened read-only, every column as text.
QList<QStringList> readOnlyRows(const QString& path, const char* sql) {
    // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed before
    // throwing; closing a null handle does nothing.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw CampaignError("cannot open " + path.toStdString());
    }
    // Up to five seconds of waiting on a lock held by another connection, instead of failing at
    // once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw CampaignError(path.toStdString() + ": " + message);
    }
    QList<QStringList> rows;
    // Stops at SQLITE_DONE or at any other result code, and keeps the rows gathered up to then.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
            row.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, c))));
        rows.append(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// One statement on a database file opened for writing.
void execute(const QString& path, const char* sql) {
    // Opened read-write without SQLITE_OPEN_CREATE, so a missing file fails here instead of
    // becoming a new, empty database.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw CampaignError("cannot open " + path.toStdString());
    }
    char* error = nullptr;
    // sqlite3_exec runs every statement in the text; its error message is allocated by SQLite and
    // must be released with sqlite3_free.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        sqlite3_close(db);
        throw CampaignError(path.toStdString() + ": " + message);
    }
    sqlite3_close(db);
}

// Waits for one whole line of a process's standard output.
std::optional<QByteArray> readLine(QProcess& process, int timeoutMs) {
    // The whole wait is bounded by one deadline, however many passes the loop takes.
    const QDeadlineTimer deadline(timeoutMs);
    // canReadLine holds only once a newline-terminated line is buffered, so a half-written line is
    // never returned.
    while (!process.canReadLine()) {
        if (process.state() != QProcess::Running || deadline.hasExpired())
            return std::nullopt;
        // At most 200 ms per pass, so a process that stopped, or an expired deadline, is noticed
        // within that time.
        process.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
    }
    // Trimmed, so "ready\n" compares equal to "ready" in liveAndDie.
    return process.readLine().trimmed();
}

// The server's invoices, summed up by what they hold.
struct Ledger {
    // Keyed by fingerprint: judge maps a fingerprint back to a sale number through the intent
    // file, so every sale counts on its own fingerprint.
    std::map<Fingerprint, int> bookings; // per fingerprint, how many invoices
    int invoices = 0;
    int foreign = 0; // invoices holding anything but the two products
};

// Owns the demo server process and the shared cashier folder. It runs the lives one after another,
// then a draining life, then reads the files and databases left behind to judge them.
class Campaign {
public:
    // The defaults match main's option defaults, except the seed, which main draws at random when
    // none is given.
    struct Settings {
        int lives = 20;
        quint32 seed = 1;
        int maxLifeMs = 2500;
        QString folder;
        bool window = false;
    };

    // The sequence of random draws (early kills, life lengths, delays waited out) is the same for
    // a given seed; what the cashier is doing when a kill lands still depends on timing.
    explicit Campaign(Settings settings)
        : m_settings(std::move(settings))
        , m_random(m_settings.seed) {}

    // The order matters: lives, then the drain, then the server stopped so its database is still,
    // and only then judge reads the ledger.
    int run() {
        say(u"kill campaign: %1 cashier, seed %2, %3 lives, folder %4"_qs
                .arg(m_settings.window ? u"window"_qs : u"services"_qs)
                .arg(m_settings.seed)
                .arg(m_settings.lives)
                .arg(m_settings.folder));
        // The server runs before stockProducts, which reads the catalog from its database and
        // stops it to change the stock; the second start serves the changed stock.
        startServer();
        if (m_settings.window) {
            stockProducts();
            startServer();
        }
        for (int life = 1; life <= m_settings.lives; ++life)
            liveAndDie(life);
        // The draining life is numbered lives + 1; judge uses that number to leave its events out.
        drain(m_settings.lives + 1);
        stopServer();
        return judge();
    }

private:
    QString path(const QString& name) const { return QDir(m_settings.folder).filePath(name); }
    // Shared by every life: the events, intent and journal files and the till database outlive
    // each kill, and the next life starts over them.
    QString cashierFolder() const { return path(u"cashier"_qs); }

    // Port 0 for both: the server picks free ports and prints them on its standard output.
    void startServer() {
        // Appended, so the standard error of both server starts stays in one file.
        m_server.setStandardErrorFile(path(u"server.err"_qs), QIODevice::Append);
        m_server.start(QStringLiteral(DEMO_SERVER_EXE), {u"--port"_qs, u"0"_qs, u"--control-port"_qs, u"0"_qs,
                                                         u"--data"_qs, path(u"server"_qs)});
        if (!m_server.waitForStarted(10000))
            throw CampaignError("the demo server did not start");
        // Exactly two lines are read, "PORT n" and "CONTROL n" in either order; value() gives an
        // empty word on short lines instead of failing.
        for (int i = 0; i < 2; ++i) {
            const auto line = readLine(m_server, 60000);
            if (!line)
                throw CampaignError("the demo server did not say its ports");
            const QList<QByteArray> words = line->split(' ');
            if (words.value(0) == "PORT")
                m_port = quint16(words.value(1).toUInt());
            else if (words.value(0) == "CONTROL")
                m_control = quint16(words.value(1).toUInt());
        }
        if (!m_port || !m_control)
            throw CampaignError("the demo server did not say its ports");
        say(u"demo server on port %1, control port %2"_qs.arg(m_port).arg(m_control));
    }

    // Two plain products (no variants, no promotion) with stock for every sale of the
    // campaign, set while the server is stopped; the window cashier learns their barcodes
    // and names from catalog.txt as a cashier knows the shop's goods.
    void stockProducts() {
        const QString database = path(u"server/talvora-demo.sqlite"_qs);
        // Top-level products that are not promoted and have no variants, the two lowest ids.
        const QList<QStringList> rows = readOnlyRows(
            database, "SELECT p.id, p.barcode, p.name FROM products p WHERE p.parent_id IS NULL "
                      "AND p.promo_percent IS NULL AND NOT EXISTS "
                      "(SELECT 1 FROM products v WHERE v.parent_id = p.id) ORDER BY p.id LIMIT 2");
        if (rows.size() != 2)
            throw CampaignError("the demo catalog has no two plain products");
        stopServer();
        // The ids come from the query's own output, so only integer text goes into the statement.
        const QByteArray sql = "UPDATE stock SET quantity = '10000000' WHERE product_id IN (" +
                               rows[0][0].toUtf8() + ", " + rows[1][0].toUtf8() + ")";
        execute(database, sql.constData());
        QDir().mkpath(cashierFolder());
        // "<idA> <idB>" for judge's products(). For the services cashier this file is not written
        // here; products() expects the cashier itself to have written it.
        const QString products = rows[0][0] + u' ' + rows[1][0];
        // The columns come in the query's order, giving "<id> <barcode> <name>" per product, which
        // the window cashier reads back, taking every word after the second as the name.
        const QString catalog = rows[0].join(u' ') + u'\n' + rows[1].join(u' ');
        if (!appendLine(QDir(cashierFolder()).filePath(kProducts), products, true) ||
            !appendLine(QDir(cashierFolder()).filePath(u"catalog.txt"_qs), catalog, true))
            throw CampaignError("cannot write the campaign's products");
        say(u"products %1 and %2 stocked for the campaign"_qs.arg(rows[0][0], rows[1][0]));
    }

    // Where the cashier's till keeps its database: the program's own data folder for the
    // window cashier.
    QString tillDatabase() const {
        // The services cashier keeps its database under a fixed name in the cashier folder.
        if (!m_settings.window)
            return QDir(cashierFolder()).filePath(kTillDatabase);
        // The program places its database itself under the XDG folders startCashier sets, so it is
        // searched for by name below home; the first match is taken.
        QDirIterator files(QDir(cashierFolder()).filePath(u"home"_qs), {u"offline_pos.db"_qs}, QDir::Files,
                           QDirIterator::Subdirectories);
        if (!files.hasNext())
            throw CampaignError("the program never made its database");
        return files.next();
    }

    void stopServer() {
        // SIGTERM: it closes its database cleanly, and nothing writes to it any more.
        m_server.terminate();
        // After 20 s of waiting it is killed and the campaign stops, since nothing done after that
        // could count on a database that was closed cleanly.
        if (!m_server.waitForFinished(20000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
            throw CampaignError("the demo server did not stop on SIGTERM");
        }
    }

    void startCashier(QProcess& cashier, int life, bool drain) {
        // Reset before each life: the window cashier turns accepting off and turns it back on from
        // a timer, so a life killed in between would leave the server refusing for the next one.
        if (!controlPost(m_control, "/faults/reset", "{}"))
            throw CampaignError("the demo server's control port does not answer");
        // Every life gets the same seed; the cashier mixes the life number into its own random
        // generator, so each life draws differently.
        QStringList arguments{u"--folder"_qs,  cashierFolder(),
                              u"--server"_qs,  u"http://127.0.0.1:%1"_qs.arg(m_port),
                              u"--control"_qs, QString::number(m_control),
                              u"--seed"_qs,    QString::number(m_settings.seed),
                              u"--life"_qs,    QString::number(life)};
        if (drain)
            arguments.append(u"--drain"_qs);
        // Appended: all lives share one cashier.err, which cashierEnded points to.
        cashier.setStandardErrorFile(path(u"cashier.err"_qs), QIODevice::Append);
        if (m_settings.window) {
            // The program's data, settings and caches in the campaign's folder; its sign-in in
            // the session's Secret Service.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            const QDir home(QDir(cashierFolder()).filePath(u"home"_qs));
            // For example XDG_DATA_HOME becomes home/xdg_data_home, the same folder for every
            // life, so each start finds the database and settings of the lives before it.
            for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
                const QString folder = home.filePath(QString::fromLatin1(name).toLower());
                QDir().mkpath(folder);
                environment.insert(QString::fromLatin1(name), folder);
            }
            // The offscreen platform needs no display; the cashier drives the window through its
            // own key events.
            environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
            // Built on the system environment, so every variable other than those set here is
            // passed on unchanged.
            cashier.setProcessEnvironment(environment);
            cashier.start(QStringLiteral(CAMPAIGN_WINDOW_CASHIER_EXE), arguments);
        } else {
            cashier.start(QStringLiteral(CAMPAIGN_CASHIER_EXE), arguments);
        }
        // Waits only for the process to start, not for it to be ready; liveAndDie waits for
        // "ready".
        if (!cashier.waitForStarted(10000))
            throw CampaignError("the cashier did not start");
    }

    // A life should end only by the campaign's kill; an exit of its own means the cashier gave up,
    // and its exit code gives its reason.
    [[noreturn]] void cashierEnded(QProcess& cashier, int life) {
        throw CampaignError(u"life %1: the cashier ended by itself with code %2 (see %3)"_qs.arg(life)
                                .arg(cashier.exitCode())
                                .arg(path(u"cashier.err"_qs))
                                .toStdString());
    }

    // One life: started, left alone for a random while, killed with SIGKILL.
    void liveAndDie(int life) {
        // Destroyed at the end of the life; the process was already killed and has ended by then.
        QProcess cashier;
        startCashier(cashier, life, false);
        QElapsedTimer clock;
        clock.start();
        // Now and then the kill lands during sign-in and the restore of the open sales.
        const bool early = m_random.bounded(100) < 15;
        if (!early) {
            // "ready" is printed once the sales page is reached and the restored sales have been
            // looked through.
            const auto ready = readLine(cashier, 60000);
            if (!ready || *ready != "ready") {
                // A cashier that ended gets its own message with its exit code; one still running
                // but silent is reported as never ready.
                if (cashier.state() != QProcess::Running)
                    cashierEnded(cashier, life);
                throw CampaignError(u"life %1: the cashier never got ready"_qs.arg(life).toStdString());
            }
        }
        // Drawn from [0, limit): with the default 2500, a life sells for 0 to 2499 ms after ready.
        const int wait = int(m_random.bounded(early ? 700 : m_settings.maxLifeMs));
        // The wait is the life itself: true means the cashier ended by itself during it.
        if (cashier.waitForFinished(wait))
            cashierEnded(cashier, life);
        waitOutDelay(cashier, life);
        // QProcess::kill sends SIGKILL on Unix: the cashier gets no chance to save anything.
        cashier.kill();
        if (!cashier.waitForFinished(10000))
            throw CampaignError("a killed cashier did not end");
        ++m_kills;
        // Read from the events file after the kill, so the kill is counted under the phase it
        // landed in.
        const QString phase = lastPhase(life);
        ++m_killsByPhase[phase];
        say(u"life %1: killed after %2 ms (%3)"_qs.arg(life).arg(clock.elapsed()).arg(phase));
    }

    // When the kill would land while a checkout waits on a delayed answer, every other time
    // the life goes on until the till has given up on it (its time-out) and moved on.
    void waitOutDelay(QProcess& cashier, int life) {
        // The cashier writes "fault <kind> <sale>" in pay before pressing Enter, so a Delay fault
        // as the last event means a checkout is waiting on a delayed answer. Half of those times
        // it is killed as planned.
        const QStringList last = lastEvent(life);
        if (last.value(1) != QLatin1String(faultName(Fault::Delay)) || m_random.bounded(2) == 0)
            return;
        QElapsedTimer clock;
        clock.start();
        // Up to 90 s, longer than the program's 25 s time-out; each pass polls for 200 ms.
        while (clock.elapsed() < 90000) {
            if (cashier.waitForFinished(200))
                cashierEnded(cashier, life);
            const QStringList now = lastEvent(life);
            // Any new event ends the wait, whatever it is.
            if (now != last) {
                // "phase receipt" (saved offline, or booked after all) or "retry".
                ++m_delaysOutlived[now.value(0) == u"phase"_qs ? now.mid(0, 2).join(u' ') : now.value(0)];
                // Then killed 0 to 1499 ms later, unless it ends by itself first.
                if (cashier.waitForFinished(int(m_random.bounded(1500))))
                    cashierEnded(cashier, life);
                return;
            }
        }
        // No new event within 90 s; the life is killed all the same.
        ++m_delaysOutlived[u"nothing"_qs];
    }

    // The last event the cashier wrote in that life, without the life's number.
    QStringList lastEvent(int life) const {
        // The file is read in full on each call; the last matching event wins, and it stays empty
        // when the life wrote none.
        QStringList last;
        for (const QStringList& words : readWords(QDir(cashierFolder()).filePath(kEvents)))
            if (words.value(0).toInt() == life)
                last = words.mid(1);
        return last;
    }

    // The draining life runs to its own end: it exits once the sync banner no longer shows waiting
    // sales.
    void drain(int life) {
        QProcess cashier;
        startCashier(cashier, life, true);
        // Four minutes; the cashier itself gives up sooner and exits with its own code.
        if (!cashier.waitForFinished(240000)) {
            cashier.kill();
            cashier.waitForFinished(5000);
            throw CampaignError("the last cashier did not deliver the queue in time");
        }
        const QByteArray output = cashier.readAllStandardOutput();
        // A failed drain is a violation, not an error, so the campaign still judges the ledger and
        // reports everything else.
        if (cashier.exitStatus() != QProcess::NormalExit || cashier.exitCode() != 0)
            m_violations.append(
                u"the queue was not delivered: the last cashier ended with code %1 (see %2)"_qs
                    .arg(cashier.exitCode())
                    .arg(path(u"cashier.err"_qs)));
        else if (!output.contains("drained"))
            throw CampaignError("the last cashier did not say it drained the queue");
        // Read after the drain: every queued sale should be synced by then; any other status, with
        // its count, is a violation.
        const QList<QStringList> queue = readOnlyRows(
            tillDatabase(), "SELECT status, COUNT(*) FROM pending_sales GROUP BY status ORDER BY status");
        QStringList counts;
        for (const QStringList& row : queue) {
            counts.append(row[0] + u' ' + row[1]);
            if (row[0] != u"synced"_qs)
                m_violations.append(u"%1 queued sales are %2 at the end"_qs.arg(row[1], row[0]));
        }
        say(u"queue at the end: %1"_qs.arg(counts.isEmpty() ? u"empty"_qs : counts.join(u", "_qs)));
    }

    // The last phase the cashier wrote in that life: where the kill landed.
    QString lastPhase(int life) const {
        // Stays start-up when the life wrote no phase before it was killed.
        QString phase = u"start-up"_qs;
        for (const QStringList& words : readWords(QDir(cashierFolder()).filePath(kEvents)))
            if (words.value(0).toInt() == life && words.value(1) == u"phase"_qs)
                phase = words.value(2);
        return phase;
    }

    // The two product ids from the first line of the products file, as stockProducts or the
    // cashier wrote them.
    std::pair<qint64, qint64> products() const {
        const QList<QStringList> words = readWords(QDir(cashierFolder()).filePath(kProducts));
        if (words.isEmpty() || words[0].size() != 2)
            throw CampaignError("the cashier never chose its products");
        return {words[0][0].toLongLong(), words[0][1].toLongLong()};
    }

    // LEFT JOIN: one row per invoice item, or one row with empty item columns for an invoice
    // without items, which still gets its entry below and is counted in invoices.
    Ledger readLedger(qint64 a, qint64 b) const {
        Ledger ledger;
        std::map<QString, Fingerprint> invoices;
        std::set<QString> foreign;
        for (const QStringList& row : readOnlyRows(path(u"server/talvora-demo.sqlite"_qs),
                                                   "SELECT i.id, t.product_id, t.quantity FROM invoices i "
                                                   "LEFT JOIN invoice_items t ON t.invoice_id = i.id")) {
            // The entry is made on the first row of an invoice; further lines of the same product
            // add up.
            Fingerprint& fp = invoices[row[0]];
            if (row[1].toLongLong() == a)
                fp.a += row[2].toLongLong();
            else if (row[1].toLongLong() == b)
                fp.b += row[2].toLongLong();
            else
                foreign.insert(row[0]);
        }
        // Only invoices made of the two products are booked. Example: two invoices each holding 2
        // of a and 1 of b give bookings[{2,1}] = 2, a double.
        for (const auto& [id, fp] : invoices)
            if (!foreign.count(id))
                ++ledger.bookings[fp];
        ledger.invoices = int(invoices.size());
        ledger.foreign = int(foreign.size());
        return ledger;
    }

    // The open sales stored in the till, by session key: their fingerprints.
    QList<std::pair<QString, Fingerprint>> storedOpenSales(qint64 a, qint64 b) const {
        QList<std::pair<QString, Fingerprint>> sales;
        // The underscores are escaped because in LIKE a bare underscore matches any one character.
        for (const QStringList& row :
             readOnlyRows(tillDatabase(),
                          "SELECT key, value FROM cache WHERE key LIKE 'held\\_sales\\_%' ESCAPE '\\'")) {
            const std::optional<Json> document = parseJson(row[1].toUtf8());
            // Values that are not JSON, or not an array, are skipped without a violation.
            if (!document || !document->is_array())
                continue;
            for (const Json& sale : *document) {
                Fingerprint fp;
                bool ours = true;
                // A sale with no items, or lines without a product or quantity, counts 0 of them.
                for (const Json& line : sale.value("items", Json::array())) {
                    const qint64 product = line.value("productId", qint64(0));
                    const qint64 quantity = line.value("quantity", qint64(0));
                    if (product == a)
                        fp.a += quantity;
                    else if (product == b)
                        fp.b += quantity;
                    else
                        ours = false;
                }
                // Sales holding any other product are left out of the check.
                if (ours)
                    sales.append({row[0], fp});
            }
        }
        return sales;
    }

    int judge() {
        const auto [a, b] = products();
        const QString folder = cashierFolder();
        // Fingerprint to sale number; a later intent with the same fingerprint takes over the
        // number.
        std::map<Fingerprint, qint64> intended;
        for (const QStringList& words : readWords(QDir(folder).filePath(kIntent)))
            if (const auto sale = saleOf(words))
                intended[sale->second] = sale->first;
        std::map<qint64, Fingerprint> recorded;
        int online = 0, offline = 0, recordedTwice = 0;
        // The journal holds the sales the cashier was told were recorded, by sale number.
        for (const QStringList& words : readWords(QDir(folder).filePath(kJournal))) {
            const auto sale = saleOf(words);
            if (!sale)
                continue;
            // The same sale number twice in the journal counts once toward recordedTwice; the
            // later fingerprint is kept.
            if (recorded.count(sale->first))
                ++recordedTwice;
            recorded[sale->first] = sale->second;
            (words.value(3) == u"offline"_qs ? offline : online)++;
        }

        std::map<QString, int> faults;
        int retries = 0, strays = 0, abandoned = 0, resumed = 0;
        // Per sale: the first message a payment was retried after, and whether a restart
        // brought it back unfinished.
        std::map<qint64, QString> retriedAfter;
        std::set<qint64> paidAgainAfterRestart;
        QStringList resurrections;
        for (const QStringList& words : readWords(QDir(folder).filePath(kEvents))) {
            // Event words are the life, the kind, then the kind's own words.
            if (words.value(0).toInt() > m_settings.lives)
                continue; // the last, draining life: its restored sales are judged from the database
            const QString what = words.value(1);
            if (what == u"fault"_qs) {
                ++faults[words.value(2)];
            } else if (what == u"retry"_qs) {
                ++retries;
                // "retry <sale> <message>": only the first message per sale is kept, for the
                // double-booking report.
                if (!retriedAfter.count(words.value(2).toLongLong()))
                    retriedAfter[words.value(2).toLongLong()] = words.mid(3).join(u' ');
            } else if (what == u"resurrected"_qs) {
                // "resurrected <sale> <fingerprint> tab <i>", as inspectRestoredSales writes it.
                resurrections.append(u"life %1: recorded sale %2 (%3) came back among the open sales"_qs.arg(
                    words.value(0), words.value(2), words.value(3)));
            } else if (what == u"stray"_qs) {
                ++strays;
            } else if (what == u"abandoned"_qs) {
                ++abandoned;
            } else if (what == u"resumed"_qs) {
                // A resumed sale was paid again after a restart; kept to explain any double
                // booking it may show.
                ++resumed;
                paidAgainAfterRestart.insert(words.value(2).toLongLong());
            }
        }
        const int resurrectedAtStart = int(resurrections.size());

        const Ledger ledger = readLedger(a, b);
        int doubles = 0, extraBookings = 0, lost = 0, unknown = 0;
        for (const auto& [fp, count] : ledger.bookings) {
            // A booked fingerprint no intent ever had: an invoice the cashier never meant.
            if (!intended.count(fp)) {
                ++unknown;
                m_violations.append(u"booked, but never a sale of the cashier: %1"_qs.arg(fp.text()));
            }
            if (count > 1) {
                ++doubles;
                extraBookings += count - 1;
                // -1 when the fingerprint was never intended; recorded never holds -1, so such a
                // double reads "never reported recorded". Example: a count of 3 adds 2 extra
                // bookings.
                const auto n = intended.count(fp) ? intended[fp] : -1;
                QStringList how;
                if (!recorded.count(n))
                    how.append(u"never reported recorded"_qs);
                if (retriedAfter.count(n))
                    how.append(u"payment retried after \"%1\""_qs.arg(retriedAfter[n]));
                if (paidAgainAfterRestart.count(n))
                    how.append(u"paid again after a restart"_qs);
                m_violations.append(u"sale %1 (%2) booked %3 times%4"_qs.arg(n).arg(fp.text()).arg(count).arg(
                    how.isEmpty() ? QString() : u": "_qs + how.join(u"; "_qs)));
            }
        }
        // Matched by fingerprint, not by receipt number: a recorded sale is lost when no invoice
        // holds exactly its units.
        for (const auto& [n, fp] : recorded) {
            const auto found = ledger.bookings.find(fp);
            if (found == ledger.bookings.end()) {
                ++lost;
                m_violations.append(
                    u"sale %1 (%2) was reported recorded but is not booked"_qs.arg(n).arg(fp.text()));
            }
        }
        if (ledger.foreign)
            m_violations.append(u"%1 invoices hold other products"_qs.arg(ledger.foreign));
        if (recordedTwice)
            m_violations.append(u"%1 sales were reported recorded twice"_qs.arg(recordedTwice));

        // After the drain, an open sale stored in the till that equals a recorded sale counts as
        // resurrected at the end.
        int resurrectedAtEnd = 0;
        std::set<Fingerprint> recordedPrints;
        for (const auto& [n, fp] : recorded)
            recordedPrints.insert(fp);
        for (const auto& [key, fp] : storedOpenSales(a, b))
            if (recordedPrints.count(fp)) {
                ++resurrectedAtEnd;
                m_violations.append(u"recorded sale %1 (%2) is among the open sales (%3)"_qs.arg(intended[fp])
                                        .arg(fp.text(), key));
            }
        // Appended last, so the violations list ledger problems first, then stored open sales,
        // then those seen at restarts.
        m_violations.append(resurrections);

        QStringList phases, faultCounts;
        for (const auto& [phase, count] : m_killsByPhase)
            phases.append(u"%1 %2"_qs.arg(phase).arg(count));
        for (const auto& [kind, count] : faults)
            faultCounts.append(u"%1 %2"_qs.arg(kind).arg(count));
        // Counts invoices of the two products only; foreign ones are counted apart in the ledger.
        int booked = 0;
        for (const auto& [fp, count] : ledger.bookings)
            booked += count;

        say(u""_qs);
        say(u"seed:             %1"_qs.arg(m_settings.seed));
        say(u"kills:            %1 (%2)"_qs.arg(m_kills).arg(phases.join(u", "_qs)));
        say(u"faults:           %1"_qs.arg(faultCounts.join(u", "_qs)));
        QStringList outlived;
        for (const auto& [next, count] : m_delaysOutlived)
            outlived.append(u"%1 %2"_qs.arg(next).arg(count));
        say(u"delays waited out: %1"_qs.arg(outlived.isEmpty() ? u"none"_qs : outlived.join(u", "_qs)));
        say(u"sales attempted:  %1 (resumed after a restart %2, abandoned %3, retried payments %4)"_qs
                .arg(intended.size())
                .arg(resumed)
                .arg(abandoned)
                .arg(retries));
        say(u"recorded:         %1 (online %2, offline %3)"_qs.arg(recorded.size()).arg(online).arg(offline));
        // Total invoices, then the number of distinct fingerprints booked.
        say(u"booked:           %1 invoices of %2 sales"_qs.arg(booked).arg(ledger.bookings.size()));
        say(u"doubles:          %1 sales booked more than once (%2 extra invoices)"_qs.arg(doubles).arg(
            extraBookings));
        say(u"lost:             %1"_qs.arg(lost));
        say(u"resurrected:      %1 (after a restart %2, in the stored open sales at the end %3)"_qs
                .arg(resurrectedAtStart + resurrectedAtEnd)
                .arg(resurrectedAtStart)
                .arg(resurrectedAtEnd));
        say(u"stray open sales: %1"_qs.arg(strays));
        // Strays, abandoned sales and retries are reported but never make the campaign fail; only
        // m_violations does, including those added by drain.
        if (m_violations.isEmpty()) {
            say(u"PASSED: every recorded sale booked exactly once"_qs);
            return 0;
        }
        say(u"FAILED: %1 violations"_qs.arg(m_violations.size()));
        for (const QString& violation : m_violations)
            say(QStringLiteral("  ") + violation);
        return 1;
    }

    Settings m_settings;
    QRandomGenerator m_random;
    // One QProcess for both server starts; startServer starts it anew each time.
    QProcess m_server;
    // Zero until startServer reads the server's ports.
    quint16 m_port = 0;
    quint16 m_control = 0;
    int m_kills = 0;
    // An ordered map, so the report lists phases by name.
    std::map<QString, int> m_killsByPhase;
    // Delayed checkouts a life outlived, by the cashier's next event.
    std::map<QString, int> m_delaysOutlived;
    QStringList m_violations;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Kills a cashier at random moments and checks the server's ledger."_qs);
    parser.addHelpOption();
    const QCommandLineOption lives(u"lives"_qs, u"How many times the cashier is killed."_qs, u"n"_qs,
                                   u"20"_qs);
    const QCommandLineOption seed(u"seed"_qs, u"Seed of the random choices (default: a random one)."_qs,
                                  u"n"_qs);
    const QCommandLineOption maxLife(u"max-life-ms"_qs, u"Longest life of the cashier once selling."_qs,
                                     u"ms"_qs, u"2500"_qs);
    const QCommandLineOption keep(u"keep"_qs, u"Folder to keep the campaign's files in (must not exist)."_qs,
                                  u"dir"_qs);
    const QCommandLineOption cashier(u"cashier"_qs, u"window (the real program) or services."_qs, u"kind"_qs,
                                     u"services"_qs);
    parser.addOptions({lives, seed, maxLife, keep, cashier});
    parser.process(app);

    Campaign::Settings settings;
    settings.lives = parser.value(lives).toInt();
    // A seed not given is drawn here; it is printed at the start and in the report, so a run can
    // be repeated with --seed. Text that is not a number gives seed 0.
    settings.seed = parser.isSet(seed) ? parser.value(seed).toUInt() : QRandomGenerator::global()->generate();
    settings.maxLifeMs = parser.value(maxLife).toInt();
    settings.window = parser.value(cashier) == u"window"_qs;
    // Any other cashier kind than the two is refused with exit 2.
    if (!settings.window && parser.value(cashier) != u"services"_qs) {
        std::fprintf(stderr, "kill_campaign: --cashier is window or services\n");
        return 2;
    }
    // toInt gives 0 for text that is not a number, so such values are refused here as well.
    if (settings.lives < 1 || settings.maxLifeMs < 1) {
        std::fprintf(stderr, "kill_campaign: --lives and --max-life-ms take numbers of 1 or more\n");
        return 2;
    }
    // Made even with --keep, unused then; it is removed with its contents when main returns.
    QTemporaryDir temporary;
    if (parser.isSet(keep)) {
        settings.folder = QDir(parser.value(keep)).absolutePath();
        // A --keep folder that already exists is refused, so files of an earlier campaign never
        // mix with this one's.
        if (QDir(settings.folder).exists() || !QDir().mkpath(settings.folder)) {
            std::fprintf(stderr, "kill_campaign: %s exists or cannot be made\n", qPrintable(settings.folder));
            return 2;
        }
    } else {
        if (!temporary.isValid())
            return 2;
        settings.folder = temporary.path();
    }
    // Every CampaignError, and any other standard exception, ends with exit 2: the campaign could
    // not run.
    try {
        return Campaign(settings).run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kill_campaign: %s\n", e.what());
        return 2;
    }
}
