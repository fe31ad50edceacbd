#include "store/query.h"

#include "store/connection.h"
#include "store/errors.h"
#include "store/sqlite.h"

namespace store {

Query::Query(Connection& connection) : connection_(connection) {}

QString Query::CommandText() const {
    QString text;
    for (const QString& line : sql_) {
        text += line + u'\n';
    }
    return text;
}

void Query::ExecSQL() {
    connection_.Open();
    sqlite3* db = connection_.Handle();
    if (sqlite::TryExec(db, CommandText().toUtf8().constData()) != sqlite::kOk) {
        throw OleException(sqlite::Error(db));
    }
}

void Query::SetActive(bool active) {
    // Executing never opens the query, so there is nothing to close; opening it as a result
    // set is not something the catalogue asks of it.
    (void)active;
}

} // namespace store
