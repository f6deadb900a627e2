#pragma once

#include <QByteArray>
#include <QString>

// The ticket the processor runs, marked beside the records of unfiled tickets where the
// mark outlives the process. Should the run end the process by a fault (a crash of ours
// or of a library within the process), the mark counts it (platform::FatalSignalRename),
// so that the next start knows; a ticket that ended the process twice is not run again:
// it would end every start the same way and hold up every ticket behind it. An end by
// SIGKILL or SIGTERM (a power cut, the operator) is not counted, and a ticket that runs
// to its end loses its mark.
//
// One mark per ticket file and content, written in one step and read as untrusted input:
// a mark that does not read, or whose ticket is gone or was written anew, is removed
// with a log line.
class KOVA_RunningTicketMark {
public:
    // The ends by a fault after which a ticket is filed as failed instead of run.
    static constexpr int FatalEndingsToFail = 2;
    static constexpr qint64 MaximumMarkSize = 64 * 1024;

    static QString folder();
    // How often the process ended by a fault while it ran that ticket with that content.
    // Looks at every mark and removes those that are no longer of a ticket.
    static int fatalEndings(const QString& ticketPath, const QByteArray& digest);
    // Marks the ticket as running after `fatalEndings` such ends; a fault from now on
    // counts one more. A mark that cannot be kept is logged, and the ticket runs unmarked.
    static bool begin(const QString& ticketPath, const QByteArray& digest, int fatalEndings);
    // The ticket's run ended: its mark goes.
    static void end(const QString& ticketPath, const QByteArray& digest);

private:
    static QString keyOf(const QString& ticketPath, const QByteArray& digest);
    // What the mark at `path` says of its ticket, or -1 when it is gone or no mark.
    static int readFatalEndings(const QString& path, const QString& ticketPath, const QByteArray& digest);
    static void discard(const QString& path, const QString& why);
};
