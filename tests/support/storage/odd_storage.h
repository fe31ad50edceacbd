#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

namespace test_support {

// A small file system mounted on a fresh folder while the object lives. Mounting needs root
// and a kernel that lets this process mount; otherwise Mounted() is false and Why() says what
// was missing.
class ScratchMount {
public:
    enum class Kind {
        Ext4SmallBlocks, // 1 KiB blocks, smaller than a memory page
        Tmpfs,
    };
    ScratchMount(Kind kind, int kibibytes);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    QString Dir() const { return mountPoint_; }

    // Fills the file system with a file of its own until only about leaveKiB KiB are free.
    bool Fill(int leaveKiB);
    // Removes that file again.
    void Unfill();
    bool SetReadOnly(bool readOnly);

private:
    QTemporaryDir base_;
    QString mountPoint_;
    bool mounted_ = false;
    std::string why_;
};

// Makes a file or folder unwritable for this process while the object lives: no write
// permission, and immutable when running as root, whom permissions do not bind.
class Unwritable {
public:
    explicit Unwritable(QString path);
    ~Unwritable();
    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;

    bool Made() const { return made_; }
    const std::string& Why() const { return why_; }

private:
    QString path_;
    unsigned mode_ = 0;
    bool immutable_ = false;
    bool made_ = false;
    std::string why_;
};

// A catalogue at path from the built-in schema, holding records coded 100001, 100002, ...
// each with a small picture. Throws std::runtime_error.
void MakeCatalogue(const QString& path, int records);

// The file's bytes; a null array when it cannot be read.
QByteArray FileBytes(const QString& path);

// PRAGMA integrity_check and the number of records, each through a connection of its own.
QString IntegrityCheck(const QString& path);
qint64 CountRecords(const QString& path);

// Which of the engine's side files exist beside path ("-wal", "-shm", "-journal").
QStringList SideFiles(const QString& path);

} // namespace test_support
