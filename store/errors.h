#pragma once

#include <QString>
#include <QVariant>
#include <stdexcept>

namespace store {

// Every error's what() is the exact UTF-8 text the user sees.

// A refusal by the table or by the engine while storing.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& message);
};

// The picture column is not of the blob kind.
class InvalidCast : public std::runtime_error {
public:
    InvalidCast();
};

// A value that the strict conversion cannot turn into text.
class VariantTypeCastError : public std::runtime_error {
public:
    VariantTypeCastError(const QString& fromType, const QString& toType);
};

// The engine could not open the file or the table, or refused a statement.
class OleException : public std::runtime_error {
public:
    explicit OleException(const QString& message);
};

// The strict conversion of a field value into text: null raises VariantTypeCastError,
// every other value gives its text (empty text stays empty).
QString VariantToText(const QVariant& value);

} // namespace store
