// A headless harvest for the fault tests: the harvest run with echoes that show nothing, against
// the catalogue file given, logging every record whose Post returned (fsync'd before going on).
//
//   harvest_driver harvest CATALOGUE LISTING SITE_BASE [POST_LOG] [READ_LIMIT_MS] [SLOW_WINDOW_MS]
//                  [ADDRESS_SPACE_MIB]
//     prints "ok" or "error: <message>" and exits 0 or 3. An empty argument keeps the program's
//     own value; an address space limit makes a reservation the bodies do not need fail (on
//     Windows a limit on committed memory; where the system takes it but does not hold to it,
//     the driver prints "error: <why>" and exits 4 before the run).
//   harvest_driver write CATALOGUE POST_LOG STOP_FILE
//     another writer: stores a record every 100 ms until STOP_FILE exists, logging each.

#include "driver_system.h"
#include "harvest/harvest_run.h"
#include "harvest_state.h"
#include "post_log.h"
#include "site/site_client.h"
#include "store/connection.h"
#include "store/field.h"
#include "store/katalog_columns.h"
#include "store/table.h"

#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

namespace katalog = store::katalog;

const QString kColumns[] = {katalog::CODE, katalog::foto, katalog::ext, katalog::name_tovara,
                            katalog::cost};

// Appends each stored record of the table to the log and syncs it before the run goes on.
class PostLog {
public:
    PostLog(const char* path, store::Table& table)
        : table_(table), file_(path ? std::make_unique<driver::SyncedLog>(path) : nullptr) {
        listener_ = table.AddListener([this](const store::TableChange& change) {
            if (change.kind == store::TableChange::Kind::RowStored) {
                Write(change.row);
            }
        });
    }
    ~PostLog() { table_.RemoveListener(listener_); }
    PostLog(const PostLog&) = delete;
    PostLog& operator=(const PostLog&) = delete;

private:
    void Write(int row) {
        if (!file_) {
            return;
        }
        std::vector<QVariant> values;
        for (const QString& column : kColumns) {
            const store::Field* field = table_.FindField(column);
            values.push_back(field ? table_.Value(row, field->Index()) : QVariant());
        }
        file_->Append(fault::EncodeRecord(values) + '\n');
    }

    store::Table& table_;
    std::unique_ptr<driver::SyncedLog> file_;
    int listener_ = 0;
};

int Harvest(int argc, char** argv) {
    if (argc < 5) {
        return 2;
    }
    const char* postLog = argc > 5 && *argv[5] ? argv[5] : nullptr;
    site::Limits limits;
    if (argc > 6 && *argv[6]) {
        limits.read = std::chrono::milliseconds(std::atoi(argv[6]));
    }
    if (argc > 7 && *argv[7]) {
        limits.slowWindow = std::chrono::milliseconds(std::atoi(argv[7]));
    }
    std::unique_ptr<driver::MemoryLimit> memoryLimit;
    if (argc > 8 && *argv[8]) {
        memoryLimit = std::make_unique<driver::MemoryLimit>(std::atoll(argv[8]));
        if (memoryLimit->Result() == driver::MemoryLimit::State::Refused) {
            return 2;
        }
        if (memoryLimit->Result() == driver::MemoryLimit::State::Ignored) {
            std::printf("error: the system takes a memory limit but does not hold to it\n");
            return 4;
        }
    }

    const test_support::HarvestState harvestState(QString::fromUtf8(argv[4]));
    store::Connection connection(QString::fromUtf8(argv[2]));
    store::Table table(connection);
    site::SiteClient client(limits);
    harvest::SilentEchoes echoes;
    try {
        table.SetActive(true);
        PostLog log(postLog, table);
        harvest::RunHarvest(QString::fromUtf8(argv[3]), client, table, echoes, QChar(u','));
    } catch (const std::exception& error) {
        std::printf("error: %s\n", error.what());
        return 3;
    }
    std::printf("ok\n");
    return 0;
}

int Write(int argc, char** argv) {
    if (argc < 5) {
        return 2;
    }
    store::Connection connection(QString::fromUtf8(argv[2]));
    store::Table table(connection);
    try {
        table.SetActive(true);
        PostLog log(argv[3], table);
        for (int n = 1; !QFileInfo::exists(QString::fromUtf8(argv[4])); ++n) {
            table.Append();
            table.FieldByName(katalog::CODE).SetAsVariant(QStringLiteral("W%1").arg(n));
            table.FieldByName(katalog::name_tovara)
                .SetAsVariant(QStringLiteral("writer %1").arg(n));
            table.FieldByName(katalog::cost).SetAsVariant(double(n));
            table.Post();
            std::this_thread::sleep_for(100ms);
        }
    } catch (const std::exception& error) {
        std::printf("error: %s\n", error.what());
        return 3;
    }
    std::printf("ok\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const driver::PeakReport peakReport;
    driver::PlainOutput();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "harvest") {
        return Harvest(argc, argv);
    }
    if (mode == "write") {
        return Write(argc, argv);
    }
    std::fprintf(stderr, "usage: harvest_driver harvest|write ...\n");
    return 2;
}
