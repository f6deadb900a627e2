#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <optional>

// What goes between a process and its decoder over their socket. A question
// carries the picture's bytes as a sealed memfd; an answer carries, with a
// decoded picture, its pixels as another. Every message is a length and that
// many bytes; its descriptors ride on the first of them.
namespace DecoderWire {

enum class Request : qint32 { Open = 1, Properties = 2, Decode = 3, RenderPdfPage = 4 };

struct Question {
    Request request = Request::Open;
    qint32 index = 0;
    QSize scaledSize; // invalid: the stored size; for a PDF page, the canvas
    QString name;     // what the decoder's log lines and reasons call the picture
};

struct Answer {
    bool ok = false;
    QString reason;      // why not, when not ok
    QString unconfined;  // what of its confinement the decoder could not have
    qint32 count = 0;    // Open: the number of pictures
    QVariantMap properties; // Open, Properties: the picture's properties
    QSize imageSize;     // Decode: the pixels' layout in the memfd that comes along
    qint64 bytesPerLine = 0;
    qint32 format = QImage::Format_Invalid;
};

// The most an answer may take (its properties are a picture's metadata).
constexpr qint64 maxMessageBytes = qint64(16) << 20;

QByteArray encode(const Question& question);
std::optional<Question> decodeQuestion(const QByteArray& message);
QByteArray encode(const Answer& answer);
std::optional<Answer> decodeAnswer(const QByteArray& message);

// What a decoder may send, once, before its answer to a question for pixels: the
// memfd they will be handed back in comes along, so that the asking process
// maps it while the picture decodes. The answer still brings it, sealed.
QByteArray encodePixelsAhead();
bool isPixelsAhead(const QByteArray& message);

// The most descriptors a message carries: a question the picture's bytes and the
// standard error the decoder is to write to, an answer the pixels.
constexpr int maxDescriptors = 2;

// Sends `message` with the descriptors `fds`; false when the socket fails.
bool send(int socket, const QByteArray& message, const QList<int>& fds = {});
// The next message, and the descriptors that came with it in `fds` (up to
// maxDescriptors; others are closed). The caller owns them, also when no message
// comes back. Waits until `deadline`; none, with `reason` set, on an end, a
// time-out or a message out of bounds.
std::optional<QByteArray> receive(int socket, QList<int>* fds, const QDeadlineTimer& deadline, QString* reason);

} // namespace DecoderWire
