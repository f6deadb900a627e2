#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// What the processor knows of the tickets that ran but are not filed yet, kept where it
// outlives the process: one small record per ticket in the user's state folder, named by
// the ticket's hot folder and content. A ticket with a record is never run again, by a
// later start of the processor or by a second one on the same hot folder: it is only
// filed, as it ran. The same ticket is the same content in the same hot folder: a change
// of its permissions, owner or dates, or a new name in its folder, leaves it the ticket
// that ran; only a change of its bytes (of a bundle's job.xml) makes it new.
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
    };
    // What became of a record's ticket.
    enum class Presence {
        There, // at the record's path, or under another name in its hot folder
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

    // The record of a ticket that ran, as its hot folder is now.
    static Record ofTicket(const QString& ticketPath, const QByteArray& digest, const platform::Error& jobError);
    // Stores the record, replacing the one of the same ticket; a failure is logged, and
    // the ticket is then known to this process only.
    static bool store(const Record& record);
    // Forgets the record of that ticket.
    static void remove(const Record& record);

    // The record of the ticket of that content in that hot folder, when it ran and was
    // not filed.
    static std::optional<Record> find(const QString& hotFolder, const QByteArray& digest);
    // Every record of a ticket of those hot folders that is there as it ran, with the path
    // it has now.
    static QList<Record> stored(const QSet<QString>& hotFolders);
    // Where the record's ticket is now; a ticket renamed in its hot folder is found by
    // its content and `record` takes its new path.
    static Presence locate(Record& record);

private:
    static QString recordPath(const QString& hotFolder, const QByteArray& digest);
    // The record in the file, when it reads as one stored under that name.
    static std::optional<Record> read(const QString& path);
    // A record written before records were named by content, taken over when its ticket
    // is still as it was then.
    static std::optional<Record> migrated(const QString& path, const Record& earlier, const QByteArray& generation);
    static std::optional<QString> renamedTicket(const Record& record);
    static void discard(const QString& path, const QString& why);
};
