#pragma once

#include <QStringList>

namespace store {

class Connection;

// A statement run over the connection; never opened as a result set.
class Query {
public:
    explicit Query(Connection& connection);
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // The statement's text lines; the command text is each line followed by a line break.
    QStringList& SQL() { return sql_; }
    const QStringList& SQL() const { return sql_; }
    QString CommandText() const;

    // Opens the connection first when closed, then runs the command text to its end.
    // Throws OleException with the engine's message.
    void ExecSQL();
    // A query is never open: closing does nothing, and it never reads as active.
    void SetActive(bool active);
    bool Active() const { return false; }

private:
    Connection& connection_;
    QStringList sql_;
};

} // namespace store
