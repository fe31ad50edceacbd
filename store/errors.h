#pragma once

#include <QString>
#include <QVariant>
#include <stdexcept>

namespace store {
namespace sqlite {
class Error;
}

// Every error's what() is the exact UTF-8 text the user sees. Beside it each carries the
// engine's extended result code, so that callers tell failures apart without reading the text.
// The engine's failures are read from its handle in one place, sqlite::Error; the kinds below
// that name the component take it over as it is.
class StoreError : public std::runtime_error {
public:
    // The code of a refusal the store made by itself, without asking the engine.
    static constexpr int kNotFromEngine = -1;

    // As the engine gives it (SQLITE_CONSTRAINT_NOTNULL, SQLITE_BUSY, ...), or kNotFromEngine.
    int ExtendedCode() const { return extendedCode_; }
    // The primary code (SQLITE_CONSTRAINT for every constraint), or kNotFromEngine.
    int Code() const {
        return extendedCode_ == kNotFromEngine ? kNotFromEngine : extendedCode_ & 0xFF;
    }

    // The statement was interrupted: by a stop (see Connection::SetStop), or for its work.
    bool Interrupted() const;

protected:
    StoreError(const std::string& message, int extendedCode)
        : std::runtime_error(message), extendedCode_(extendedCode) {}

private:
    int extendedCode_;
};

// A refusal by the table or by the engine while storing.
class DatabaseError : public StoreError {
public:
    explicit DatabaseError(const QString& message, int extendedCode = kNotFromEngine);
    // The engine's failure, its message and extended code as they are.
    explicit DatabaseError(const sqlite::Error& engine);
};

// The picture column is not of the blob kind.
class InvalidCast : public StoreError {
public:
    InvalidCast();
};

// A value that the strict conversion cannot turn into text.
class VariantTypeCastError : public StoreError {
public:
    VariantTypeCastError(const QString& fromType, const QString& toType);
};

// The engine could not open the file or the table, or refused a statement.
class OleException : public StoreError {
public:
    OleException(const QString& message, int extendedCode);
    // The engine's failure, its message and extended code as they are.
    explicit OleException(const sqlite::Error& engine);
};

// The strict conversion of a field value into text: null raises VariantTypeCastError,
// every other value gives its text (empty text stays empty).
QString VariantToText(const QVariant& value);

} // namespace store
