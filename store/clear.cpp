/*
 * Empties the katalog table with one statement, then cycles the table object.
 */
#include "store/clear.h"

#include "store/query.h"
#include "store/table.h"

namespace store {
namespace {
const char* const kDeleteEveryRow = "DELETE FROM katalog;";
}

void ClearCatalogue(Query& ADOQuery1, Table& ADOTable1) {
    // Clears earlier text first, as append would add to it.
    ADOQuery1.SQL().clear();
    ADOQuery1.SQL().append(QString::fromUtf8(kDeleteEveryRow));
    ADOQuery1.ExecSQL();
    ADOQuery1.SetActive(false);
    ADOTable1.SetActive(false);
    ADOTable1.SetActive(true);
}

} // namespace store
