#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// A file named by an untrusted path (a picture, a PDF, a template, a preference
// file) opened for reading so that no byte sequence or file type can hang or
// exhaust the reader: the path is opened without blocking (a FIFO cannot hold
// the open), links are followed, and anything but a regular file of at most the
// caller's size limit is refused, judged on the opened descriptor itself. A
// refusal is an Error naming the path and the reason. Libraries that open paths
// themselves are handed the bytes instead. A file inside a folder whose entries are
// untrusted (a job bundle) is opened beneath that folder (see BeneathFolder): a link
// on its way that leads out refuses it with EXDEV.
class BoundedFileRead {
public:
    // `beneath`, when given, is the folder `path` lies in and must not lead out of.
    BoundedFileRead(const QString& path, qint64 maximumSize, const QString& beneath = QString());
    ~BoundedFileRead();
    BoundedFileRead(const BoundedFileRead&) = delete;
    BoundedFileRead& operator=(const BoundedFileRead&) = delete;

    // Whether the path is an opened regular file within the limit; else error() says why.
    bool isOpen() const { return m_descriptor >= 0; }
    const Error& error() const { return m_error; }
    const QString& path() const { return m_path; }
    // The file's size when it was opened.
    qint64 size() const { return m_size; }

    // Up to `length` bytes from `offset` (fewer at the end of the file); none,
    // with error() set, when reading fails.
    std::optional<QByteArray> readAt(qint64 offset, qint64 length);
    // The whole file; refused when it has grown beyond the limit since it was opened.
    std::optional<QByteArray> readAll();
    // The whole file into `memory`, which holds size() bytes; false, with error()
    // set, when reading fails or the file no longer holds the size it had when
    // opened (it changed while it was read).
    bool readWholeInto(char* memory);
    // The whole file written to the descriptor `descriptor` at its position, by
    // the kernel, with no copy in this process; false, with error() set, as for
    // readWholeInto().
    bool copyWholeTo(int descriptor);

    // The whole file at `path`, refused as above when it is no regular file of at
    // most `maximumSize` bytes, or when it leads out of `beneath`.
    static std::optional<QByteArray> contents(const QString& path, qint64 maximumSize, Error* error = nullptr,
                                              const QString& beneath = QString());

private:
    void refuse(const Error& error);
    bool copyInPiecesTo(int descriptor, qint64 from);
    bool endsWhereItDid();

    QString m_path;
    qint64 m_maximumSize;
    qint64 m_size = 0;
    int m_descriptor = -1;
    Error m_error;
};

} // namespace platform
