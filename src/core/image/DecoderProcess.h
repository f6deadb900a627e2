#pragma once

#include <QString>

#include <sys/types.h>

#include <memory>

// A started kova-decoder, the confined program that decodes the pictures this
// process does not, and the socket to it. Single use: each decoder answers one
// question and is then ended, so that a decoder a crafted file took over never
// sees the next picture. A few are started ahead, already confined, so that a
// question need not wait for a start.
class DecoderProcess {
public:
    // The variable naming the decoder program to start (the tests' own build).
    static inline const char* const programVariable = "KOVA_DECODER";

    // Where the decoder is: the program the variable names, else the one beside
    // the running program, else, for a program of a build tree, the one built
    // with it, else the one in the install's folder of helper programs.
    static QString program();
    // A decoder ready for its one question: one started ahead when one waits,
    // else one started now; null, with `reason` set, when none can be started.
    static std::unique_ptr<DecoderProcess> take(QString* reason);
    // Starts decoders ahead until enough wait, and reaps the dismissed ones that
    // have ended. Called while a taken decoder works, so that neither waits
    // on the way of a question.
    static void startAhead();

    DecoderProcess(const DecoderProcess&) = delete;
    DecoderProcess& operator=(const DecoderProcess&) = delete;
    ~DecoderProcess();

    int socket() const { return m_socket; }
    // Ends the decoder, killing it when it still runs, and tells how it ended
    // (its wait status: a decoder that was dying keeps its own cause).
    int end();
    // Ends the decoder without waiting for it: it is killed now and reaped by a
    // later startAhead().
    void dismiss();

private:
    DecoderProcess(QString program, pid_t pid, int socket);
    static std::unique_ptr<DecoderProcess> start(const QString& program, QString* reason);
    // Whether it still runs, waiting for its question (a decoder started ahead may
    // have been ended meanwhile, by the system short of memory or by hand).
    bool isWaiting();

    QString m_program;
    pid_t m_pid = -1;
    int m_socket = -1;
    int m_status = 0;
};
