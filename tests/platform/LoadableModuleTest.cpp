/*
 * Checks that LoadableModule::functionOf finds a named function in a module looked up by file
 * name. When it cannot, it must return null and give a reason naming the file and the cause, the
 * same text also written to standard error. The cases put a copy of the test module, a
 * non-loadable file, a folder or nothing at the module's path under the scratch folder.
 */
#include "platform/process/LoadableModule.h"

#include "FileFixtures.h"
#include "StandardErrorCapture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using Answer = int();

// Each case has a module file name of its own: a module once asked for stays as it was found.
struct ModuleCase {
    const char* fileName;
    const char* function;
    // Returns false when the placing failed, which stops the test.
    std::function<bool(const QString& path)> place; // puts something at the module's path
    const char* reason;                               // what the failure says; none when found
};

} // namespace

TEST(LoadableModule, FindsItsFunctionOrSaysWhyNotInTheLogAndToTheCaller)
{
    const kova::test::ScratchFolder folder;
    // Points KOVA_MODULE_DIR at the scratch folder for this test only.
    const kova::test::ScopedEnvironment modules("KOVA_MODULE_DIR", folder.path());
    const auto copy = [](const QString& path) { return QFile::copy(QStringLiteral(KOVA_TEST_MODULE), path); };
    const ModuleCase cases[] = {
        {"answer.so", "kova_answer", copy, nullptr},
        {"lacking.so", "kova_question", copy, "has no function kova_question"},
        {"garbage.so", "kova_answer", [](const QString& path) { return kova::test::writeFile(path, "\x7f" "ELF but no more"); },
         "cannot be loaded"},
        {"folder.so", "kova_answer", [](const QString& path) { return QDir().mkpath(path); }, "is in none of"},
        {"missing.so", "kova_answer", [](const QString&) { return true; }, "is in none of"},
    };
    for (const ModuleCase& test : cases) {
        SCOPED_TRACE(test.fileName);
        ASSERT_TRUE(test.place(folder.path(QLatin1String(test.fileName))));
        // Started just before the lookup, so `logged` holds only what this lookup wrote.
        kova::test::StandardErrorCapture log;
        QString reason;
        Answer* answer = platform::LoadableModule::functionOf<Answer>(QLatin1String(test.fileName), test.function, &reason);
        const QString logged = log.text();
        // When the function is found, nothing may be logged.
        if (!test.reason) {
            ASSERT_NE(answer, nullptr) << reason.toStdString();
            EXPECT_EQ(answer(), 42);
            EXPECT_TRUE(logged.isEmpty()) << logged.toStdString();
            continue;
        }
        EXPECT_EQ(answer, nullptr);
        // The reason must name both the cause and the module's file name, and the log must hold
        // that same reason.
        EXPECT_TRUE(reason.contains(QLatin1String(test.reason)) && reason.contains(QLatin1String(test.fileName))) << reason.toStdString();
        EXPECT_TRUE(logged.contains(reason)) << logged.toStdString();
    }
}
