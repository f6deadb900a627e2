/*
 * Turns questions and answers into QDataStream bytes at one fixed stream version, each starting
 * with its own mark, and moves them over a decoder socket. On the socket, a message is a four-byte
 * length in this machine's byte order followed by the message bytes, and any descriptors go with
 * the first sendmsg. receive() reads the length, rejects one above maxMessageBytes, then reads the
 * rest before the deadline. Decoding checks the mark and the stream status; an answer must also
 * end exactly at its last field, and its properties must read back as a dictionary.
 */
#include "core/image/DecoderWire.h"

#include "platform/plist/PropertyList.h"

#include <QDataStream>
#include <QIODevice>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace DecoderWire {
namespace {

constexpr quint32 questionMark = 0x4B4F5651; // "KOVQ"
constexpr quint32 answerMark = 0x4B4F5641;   // "KOVA"
constexpr quint32 pixelsAheadMark = 0x4B4F5650; // "KOVP"

QDataStream& operator<<(QDataStream& stream, const Question& question)
{
    // The field order must match the reads in decodeQuestion; the request goes as qint32 so its
    // width is fixed.
    return stream << questionMark << qint32(question.request) << question.index << question.scaledSize << question.name;
}

// `properties` as a binary property list, without any entry one cannot carry.
QByteArray propertyListOf(const QVariantMap& properties)
{
    const QByteArray whole = platform::PropertyList::toData(properties);
    if (!whole.isEmpty())
        return whole;
    QVariantMap carried;
    for (auto entry = properties.begin(); entry != properties.end(); ++entry) {
        if (!platform::PropertyList::toData(QVariantMap {{entry.key(), entry.value()}}).isEmpty())
            carried.insert(entry.key(), entry.value());
    }
    return platform::PropertyList::toData(carried);
}

// The properties go as a binary property list: read back, it can hold nothing but
// plain values, whatever a decoder that a file took over sends.
QDataStream& operator<<(QDataStream& stream, const Answer& answer)
{
    const QByteArray properties = propertyListOf(answer.properties);
    return stream << answerMark << answer.ok << answer.reason << answer.unconfined << answer.count << properties
                  << answer.imageSize << answer.bytesPerLine << answer.format;
}

template <typename Message>
QByteArray encoded(const Message& message)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Both sides pin this version, so the bytes do not depend on either side's Qt default.
    stream.setVersion(QDataStream::Qt_6_4);
    stream << message;
    return bytes;
}

bool sendAll(int socket, const char* bytes, qsizetype size, QList<int> fds)
{
    // Loops over partial writes. `fds` is a copy so that it can be cleared once the first bytes
    // have gone.
    while (size > 0) {
        iovec part {const_cast<char*>(bytes), size_t(size)};
        msghdr header {};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        // Sized for maxDescriptors, so `fds` must hold no more than that; msg_controllen covers
        // only the descriptors actually sent.
        alignas(cmsghdr) char control[CMSG_SPACE(maxDescriptors * sizeof(int))] = {};
        if (!fds.isEmpty()) {
            header.msg_control = control;
            header.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
            cmsghdr* rights = CMSG_FIRSTHDR(&header);
            rights->cmsg_level = SOL_SOCKET;
            rights->cmsg_type = SCM_RIGHTS;
            rights->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
            std::memcpy(CMSG_DATA(rights), fds.constData(), fds.size() * sizeof(int));
        }
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of a SIGPIPE that would end this
        // process.
        const ssize_t sent = sendmsg(socket, &header, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // Zero bytes sent with bytes still left is taken as failure, so the loop cannot spin.
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= sent;
        fds.clear(); // the descriptors went with the first bytes
    }
    return true;
}

// Keeps the first descriptors that come along in `fds` and closes any other.
void takeDescriptors(msghdr& header, QList<int>* fds)
{
    // Every descriptor a message brings is either kept or closed, so none is left open unowned.
    for (cmsghdr* part = CMSG_FIRSTHDR(&header); part; part = CMSG_NXTHDR(&header, part)) {
        if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS)
            continue;
        // The payload length divided by the int size gives the count. For example, a cmsg_len of
        // CMSG_LEN(2 * sizeof(int)) gives 2.
        const size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t index = 0; index < count; ++index) {
            int received;
            std::memcpy(&received, CMSG_DATA(part) + index * sizeof(int), sizeof received);
            // The limit counts across both reads of a message, because `fds` is cleared only once
            // per receive(). A third descriptor is closed.
            if (fds->size() < maxDescriptors)
                fds->append(received);
            else
                close(received);
        }
    }
}

bool receiveAll(int socket, char* bytes, qsizetype size, QList<int>* fds, const QDeadlineTimer& deadline, QString* reason)
{
    while (size > 0) {
        pollfd readable {socket, POLLIN, 0};
        // With no deadline, there is no poll and recvmsg simply blocks.
        if (!deadline.isForever()) {
            // The remaining milliseconds are capped at 2^30 so they fit poll's int.
            const int ready = poll(&readable, 1, int(std::min<qint64>(deadline.remainingTime(), 1 << 30)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                *reason = QStringLiteral("took too long");
                return false;
            }
        }
        iovec part {bytes, size_t(size)};
        msghdr header {};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        // Received descriptors are close-on-exec, so a decoder spawned later does not inherit
        // them.
        const ssize_t received = recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
        if (received < 0 && errno == EINTR)
            continue;
        if (received > 0)
            takeDescriptors(header, fds);
        if (received <= 0) {
            *reason = received == 0 ? QStringLiteral("ended before it answered") : QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        bytes += received;
        size -= received;
    }
    return true;
}

} // namespace

QByteArray encode(const Question& question) { return encoded(question); }
QByteArray encode(const Answer& answer) { return encoded(answer); }

// Just the mark, encoded alone.
QByteArray encodePixelsAhead() { return encoded(pixelsAheadMark); }

bool isPixelsAhead(const QByteArray& message)
{
    // The whole message must equal those bytes, so nothing may follow the mark.
    return message == encodePixelsAhead();
}

std::optional<Question> decodeQuestion(const QByteArray& message)
{
    QDataStream stream(message);
    stream.setVersion(QDataStream::Qt_6_4);
    quint32 mark = 0;
    qint32 request = 0;
    Question question;
    // All fields are read first and the status is checked once; a message that is too short leaves
    // a status other than Ok.
    stream >> mark >> request >> question.index >> question.scaledSize >> question.name;
    question.request = Request(request);
    // Only the values from Open to RenderPdfPage are accepted.
    const bool known = request >= qint32(Request::Open) && request <= qint32(Request::RenderPdfPage);
    if (stream.status() != QDataStream::Ok || mark != questionMark || !known)
        return std::nullopt;
    return question;
}

std::optional<Answer> decodeAnswer(const QByteArray& message)
{
    QDataStream stream(message);
    stream.setVersion(QDataStream::Qt_6_4);
    quint32 mark = 0;
    Answer answer;
    QByteArray properties;
    stream >> mark >> answer.ok >> answer.reason >> answer.unconfined >> answer.count >> properties >> answer.imageSize
        >> answer.bytesPerLine >> answer.format;
    // atEnd() rejects an answer with bytes left over after its last field.
    if (stream.status() != QDataStream::Ok || mark != answerMark || !stream.atEnd())
        return std::nullopt;
    const QVariant read = platform::PropertyList::fromData(properties);
    // A property list that fails to read, or that reads as anything other than a dictionary,
    // rejects the whole answer.
    if (read.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    answer.properties = read.toMap();
    return answer;
}

bool send(int socket, const QByteArray& message, const QList<int>& fds)
{
    const quint32 length = quint32(message.size());
    char prefix[sizeof length];
    // The length is copied raw, so both ends must share the machine's byte order, as the two ends
    // of one socket pair on one host do.
    std::memcpy(prefix, &length, sizeof length);
    // The descriptors travel with the length prefix, that is, with the message's first bytes.
    return sendAll(socket, prefix, sizeof prefix, fds) && sendAll(socket, message.constData(), message.size(), {});
}

std::optional<QByteArray> receive(int socket, QList<int>* fds, const QDeadlineTimer& deadline, QString* reason)
{
    // Cleared so that `fds` holds only this message's descriptors.
    fds->clear();
    quint32 length = 0;
    char prefix[sizeof length];
    if (!receiveAll(socket, prefix, sizeof prefix, fds, deadline, reason))
        return std::nullopt;
    std::memcpy(&length, prefix, sizeof length);
    // Checked before allocating, so a bad length cannot make this process allocate more than 16
    // MiB (16 << 20 bytes).
    if (length > maxMessageBytes) {
        *reason = QStringLiteral("sent a message of %1 bytes").arg(length);
        return std::nullopt;
    }
    QByteArray message(qsizetype(length), Qt::Uninitialized);
    if (!receiveAll(socket, message.data(), message.size(), fds, deadline, reason))
        return std::nullopt;
    return message;
}

} // namespace DecoderWire
