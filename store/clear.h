#pragma once

namespace store {

class Query;
class Table;

// Deletes every row of the catalogue with one statement, then closes and reopens the table so
// that it shows the emptied catalogue. A failing step raises its error and ends the command:
// when the statement fails the table stays as it was.
void ClearCatalogue(Query& ADOQuery1, Table& ADOTable1);

} // namespace store
