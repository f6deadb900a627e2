#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>

class KOVA_JobFolders;

// What the processor looks at every few seconds besides the watchers' events. A hot folder
// that appears (made, mounted late, renamed back into place) or becomes another folder is
// not the folder its watcher watches; a folder on a network or FUSE file system gets no
// event for a file another machine writes there; and a folder whose watcher could not
// start gets no event at all.
class KOVA_HotFolderLook {
public:
    struct Findings {
        QList<std::shared_ptr<KOVA_JobFolders>> appeared; // to be watched, scanned and taken over anew
        QList<std::shared_ptr<KOVA_JobFolders>> unheard; // to be listed again
    };

    // Compares each folder with what it was at the last look and when it was configured
    // for its watcher.
    Findings look(const QList<std::shared_ptr<KOVA_JobFolders>>& enabled);
    // Whether the folder lies on a file system that reports no changes made elsewhere.
    static bool isRemote(const QString& folder);

private:
    QMap<QString, QByteArray> m_identities; // by folder path
};
