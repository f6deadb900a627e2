// Replays inputs through a fuzz program's entry points without libFuzzer (which needs
// clang): each argument is a file, or a folder whose files are replayed in name order.
// Built with GCC under the address and undefined-behaviour checks, it runs the seeds
// and the tests' kept files in CI. "-close_fd_mask=2", which the programs ask for
// unless KOVA_FUZZ_LOG is set, sends standard error to /dev/null; the sanitizers'
// reports still reach the terminal.
#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sanitizer/common_interface_defs.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// No input is larger: libFuzzer's own default for its inputs.
constexpr qint64 maximumInput = 1 << 20;

QStringList inputsOf(const QString& argument)
{
    if (!QFileInfo(argument).isDir())
        return {argument};
    QStringList files;
    QDirIterator found(argument, QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext())
        files.append(found.next());
    std::sort(files.begin(), files.end());
    return files;
}

void silenceStandardError()
{
    static int reports = dup(STDERR_FILENO);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(std::intptr_t(reports)));
    const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(nothing, STDERR_FILENO);
    close(nothing);
}

// Replays one input; false when it cannot be read.
bool replay(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumInput) {
        std::printf("cannot replay %s\n", qPrintable(path));
        return false;
    }
    const QByteArray bytes = file.readAll();
    std::printf("%s\n", qPrintable(path));
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    int replayed = 0;
    bool allRead = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-close_fd_mask=2") == 0) {
            silenceStandardError();
            continue;
        }
        for (const QString& input : inputsOf(QString::fromLocal8Bit(argv[i]))) {
            allRead = replay(input) && allRead;
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    return allRead && replayed > 0 ? 0 : 1;
}
