#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// What the processor knows of the tickets that ran but are not filed yet, kept where it
// outlives the process: one small record per ticket file in the user's state folder. A
// ticket with a record is never run again, by a later start of the processor or by a
// second one on the same hot folder: it is only filed, as it ran.
//
// Each ticket file is one order, so a record belongs to one ticket and is never shared:
// a copy of a ticket, or an identical ticket beside it, is an order of its own. The ticket
// that ran is the one in the same hot folder with the same content that is the same file
// (its device, inode and birth time, kept through a change of its permissions or dates, a
// new name in its folder, its folder moved away and back: a file made on the inode of a
// deleted one is a new order) or has the same name (a file system without
// stable inodes, an editor that saved it unchanged as a new file). Only a change of its
// bytes (of a bundle's job.xml) makes it new.
//
// Records are written in one step and read as untrusted input: a record that does not
// read, or whose ticket is gone or was written anew, is removed with a log line. While
// the hot folder cannot be read (a network folder that dropped, one not mounted yet, one
// moved away) nothing is known of its tickets, and their records stay.
class KOVA_UnfiledTickets {
public:
    struct Record {
        QString hotFolder;
        QString ticketPath; // where the ticket was seen last, inside `hotFolder`
        QByteArray digest; // of the ticket's bytes, see digestOf()
        platform::Error jobError; // none: the job succeeded
        QString reason; // why it is not filed, in the operator's words; empty before the first try
        QByteArray folderIdentity = {}; // of the hot folder as the ticket was seen in it; set by store()
        QByteArray ticketIdentity = {}; // the ticket file's, see identityOf(); none: known by its name only
        QString key = {}; // names the record's file; made from the fields above when empty
        QByteArray seenAs = {}; // the ticket file's status when its content was last read; not stored
    };
    // What became of a record's ticket.
    enum class Presence {
        There, // at the record's path, or as the same file under another name in its hot folder
        Gone, // its hot folder reads and holds it no more, or holds it written anew
        Unknown, // its hot folder or the ticket cannot be read now
    };

    // A record is a few short strings; anything larger is not one.
    static constexpr qint64 MaximumRecordSize = 64 * 1024;

    // The folder of the records.
    static QString folder();
    // The hot folder a ticket lies in: the folder of the ticket, or of its job bundle.
    static QString hotFolderOf(const QString& ticketPath);
    // What tells the ticket's content: its size and the SHA-256 of its bytes; empty when
    // it cannot be read, `error` then saying why.
    static QByteArray digestOf(const QString& ticketPath, platform::Error* error = nullptr);
    // A file's or folder's KOVA_FileIdentity; empty when it cannot be looked at.
    static QByteArray identityOf(const QString& path);
    // What tells a ticket file from any other: its identity and its birth time (its change
    // time where the file system keeps none), so that a file made on the inode of one
    // deleted is another file; empty when it cannot be looked at.
    static QByteArray ticketIdentityOf(const QString& path);
    // Whether a ticket file identity is the recorded one; one recorded before birth times
    // were kept is matched by device and inode.
    static bool isSameFile(const QByteArray& recorded, const QByteArray& identity);

    // The record of a ticket that ran, as it and its hot folder are now.
    static Record ofTicket(const QString& ticketPath, const QByteArray& digest, const platform::Error& jobError);
    // Stores the record, replacing the one of the same ticket; a failure is logged, and
    // the ticket is then known to this process only.
    static bool store(const Record& record);
    // Forgets the record of that ticket.
    static void remove(const Record& record);

    // The record of the ticket at that path with that content, when it ran and was not
    // filed: the same file, else the same name.
    static std::optional<Record> find(const QString& ticketPath, const QByteArray& digest);
    // Every record of a ticket of those hot folders that is there as it ran, with the path
    // it has now; `unknown` receives the folders of those that cannot be told now.
    static QList<Record> stored(const QSet<QString>& hotFolders, QSet<QString>* unknown = nullptr);
    // The records of tickets no folder of `enabled` takes over (of a folder not enabled,
    // or in a plain folder within a hot folder): each is logged once (`logged` holds the
    // keys logged so far) and removed once its folder reads and its ticket is not there.
    static void dropPassedOver(const QSet<QString>& enabled, QSet<QString>& logged);
    // Where the record's ticket is now; a ticket renamed in its hot folder is found as the
    // same file and `record` takes its new path. Its content is read again only when its
    // file changed since it was last read.
    static Presence locate(Record& record);
    // Whether the record's ticket lies in its hot folder itself or in a bundle there.
    static bool takenOverWithItsFolder(const Record& record);

private:
    static QString keyOf(const Record& record);
    static QString recordPath(const Record& record);
    // Every record in the folder that reads as one; a record file is read once, and again
    // only when it changed (KOVA_RecordFileCache).
    static QList<Record> all();
    // The record in the file, when it reads as one stored under that name.
    static std::optional<Record> read(const QString& path);
    // A record written before records were named by path and ctime, taken over when its
    // ticket is still as it was then.
    static std::optional<Record> migrated(const QString& path, const Record& earlier, const QByteArray& generation);
    // A record written before records were kept per ticket file (named by its folder and
    // content), kept from now on for the file at its path.
    static std::optional<Record> migratedPerFile(const QString& path, Record earlier);
    static std::optional<Presence> presenceAt(Record& record);
    static std::optional<QString> renamedTicket(const Record& record);
    static void discard(const QString& path, const QString& why);
};
