// The decoder's confinement and its client's checks, with the test decoder whose
// readers misbehave as a codec a crafted file took over might.
#include "FileFixtures.h"
#include "KernelLandlock.h"

#include "core/image/DecoderClient.h"
#include "core/image/DecoderProcess.h"
#include "core/image/ImageSource.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class HostileDecoder : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_decoder = qgetenv(DecoderProcess::programVariable);
        qputenv(DecoderProcess::programVariable, KOVA_HOSTILE_DECODER);
        // glibc fills what malloc hands out with this byte's complement.
        qputenv("MALLOC_PERTURB_", "165");
    }
    static void TearDownTestSuite()
    {
        qputenv(DecoderProcess::programVariable, s_decoder);
        qunsetenv("MALLOC_PERTURB_");
        DecoderClient::setTimeLimit(DecoderClient::defaultTimeLimit);
    }

    // The picture of `bytes`, written as IMG_1.ORF, decoded; its error's text.
    QString failureOf(const QByteArray& bytes)
    {
        const QString path = m_folder.path(QStringLiteral("IMG_1.ORF"));
        EXPECT_TRUE(kova::test::writeFile(path, bytes));
        platform::Error error;
        const auto source = ImageSource::create(path, &error);
        const QImage image = source ? source->createImage(0, {}, &error) : QImage();
        EXPECT_TRUE(image.isNull());
        EXPECT_TRUE(error.message.startsWith(path + QStringLiteral(": "))) << error.message.toStdString();
        return error.message.mid(path.size() + 2);
    }

    kova::test::ScratchFolder m_folder;
    static inline QByteArray s_decoder;
};

TEST_F(HostileDecoder, EachMisbehaviourFailsItsPictureWithinItsLimitsNamingTheCause)
{
    const QString secret = m_folder.path(QStringLiteral("secret.txt"));
    ASSERT_TRUE(kova::test::writeFile(secret, "the lab's password"));
    DecoderClient::setTimeLimit(std::chrono::milliseconds(1500));
    const struct {
        const char* kind;
        const char* cause;
    } cases[] = {
#ifdef __SANITIZE_ADDRESS__
        {"crash", "the decoder "}, // how it ends depends on what the sanitizer's report needs
#else
        {"crash", "the decoder ended by signal 11"},
        {"allocate", "the decoder ran out of the memory it may use"}, // the sanitised build has no memory cap
#endif
        {"loop", "the decoder took longer than 1.5 s and was ended"},
        {"socket", "the decoder made a system call its sandbox refuses (signal 31)"},
        {"garbage", "the decoder answered something malformed"},
        {"short-pixels", "the decoder handed back pixels that do not fit"},
        {"unsealed-pixels", "the decoder handed back pixels that do not fit"},
        {"writable-pixels", "the decoder handed back pixels that do not fit"},
        {"ahead-unsealed-pixels", "the decoder handed back pixels that do not fit"},
        {"ahead-short-pixels", "the decoder handed back pixels that do not fit"},
        {"ahead-twice", "the decoder answered something malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString failure = failureOf(QByteArray("KOVA-TEST ") + c.kind);
        EXPECT_TRUE(failure.startsWith(QLatin1String(c.cause))) << failure.toStdString();
    }
    // Files outside the font folders are not read, and no file is written,
    // not even a font folder's.
    const QString written = m_folder.path(QStringLiteral("written.txt"));
    for (const QString& opening : {QStringLiteral("open ") + secret, QStringLiteral("write ") + written,
                                   QStringLiteral("write /etc/fonts/fonts.conf")}) {
        SCOPED_TRACE(opening.toStdString());
        EXPECT_EQ(failureOf("KOVA-TEST " + opening.toLocal8Bit()), QStringLiteral("open refused: Permission denied"));
    }
    EXPECT_FALSE(QFile::exists(written));
}

// Where the kernel has no Landlock to keep the decoder to the font folders, it
// opens no file at all, and the log says what that costs.
TEST_F(HostileDecoder, WithoutLandlockNoFileOpens)
{
    const bool logsHere = kernelHasLandlock(); // else the first decoder of the suite logged it
    qputenv(DecoderProcess::programVariable, KOVA_DECODER_WITHOUT_LANDLOCK);
    testing::internal::CaptureStderr();
    const QString failure = failureOf("KOVA-TEST open /etc/fonts/fonts.conf");
    const std::string logged = testing::internal::GetCapturedStderr();
    qputenv(DecoderProcess::programVariable, KOVA_HOSTILE_DECODER);
    EXPECT_EQ(failure, QStringLiteral("open refused: Permission denied"));
    if (logsHere) {
        EXPECT_NE(logged.find("the picture decoder runs without Landlock (Function not implemented), so PDF text whose fonts "
                              "are not embedded is not drawn"),
                  std::string::npos)
            << logged;
    }
}

// Memory the decoder's codecs take and never set reads as zeros, so that a
// file decodes to the same picture every time.
TEST_F(HostileDecoder, FreshMemoryIsZeroed)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's allocator fills fresh memory with its own byte";
#endif
    const auto source = ImageSource::create(QByteArray("KOVA-TEST fresh"));
    ASSERT_TRUE(source);
    const QImage image = source->createImage();
    ASSERT_EQ(image.size(), QSize(64, 64));
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        ASSERT_TRUE(std::all_of(row, row + 64 * 4, [](uchar byte) { return byte == 0; })) << "row " << y;
    }
}

// A decoder started ahead writes to the standard error the process has when it
// asks (where a test captures it, or the log file is after a rotation), not to the
// one it had when the decoder started.
TEST_F(HostileDecoder, ADecoderWritesToTheStandardErrorOfItsQuestion)
{
    ASSERT_TRUE(ImageSource::create(QByteArray("KOVA-TEST fresh"))); // decoders wait started ahead
    testing::internal::CaptureStderr();
    const auto source = ImageSource::create(QByteArray("KOVA-TEST say"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(source);
    EXPECT_NE(said.find("the hostile reader says hello"), std::string::npos) << said;
}

} // namespace
