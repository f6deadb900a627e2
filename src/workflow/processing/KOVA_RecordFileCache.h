#pragma once

#include "workflow/processing/KOVA_UnfiledTickets.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

// The records of a folder as they were last read, so that looking at them again costs
// nothing while the folder stays as it was: the folder is listed again only when it
// changed (a record written, replaced or removed, by this process or another), and a
// record file is read again only when it changed. A folder or file changed so lately that
// a further change could leave its times as they are is looked at again the next time.
class KOVA_RecordFileCache {
public:
    using Read = std::function<std::optional<KOVA_UnfiledTickets::Record>(const QString& path)>;

    // Every record of the files in `folder` matching `nameFilter` that reads with `read`.
    QList<KOVA_UnfiledTickets::Record> records(const QString& folder, const QString& nameFilter, const Read& read);

private:
    struct File {
        QByteArray signature;
        bool mayChangeUnseen = true;
        std::optional<KOVA_UnfiledTickets::Record> record;
    };

    void listAgain(const QString& folder, const QString& nameFilter, const Read& read);

    std::mutex m_mutex; // guards every field below, held while files are read
    QString m_folder;
    QByteArray m_folderSignature; // empty: not listed yet, or the folder is not there
    bool m_mayChangeUnseen = true;
    QMap<QString, File> m_files; // by name
};
