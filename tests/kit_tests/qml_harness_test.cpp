/*
 * Tests the QML harness on two levels. Within this process, tests load fixture documents or module
 * types, drive them with input and compare properties, pixels and recorded warnings. Outcomes that
 * would fail or end the test program itself are produced in a child process, the program named by
 * KIT_PROBE, and judged by exit code and output. runProbe passes the child its QML file and
 * property through environment variables and picks the case with a GoogleTest filter. The listing
 * test starts the child itself, because it needs standard output apart from standard error.
 */
#include "kit/qml_harness.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>

// Needed for a statically linked QML module: the macro refers to the plugin's symbols, so the
// linker keeps them and the Varnok.KitFixture type below can be loaded.
Q_IMPORT_QML_PLUGIN(Varnok_KitFixturePlugin)

using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

// KIT_QML_DIR has to be a string literal, since it is joined with "/" at compile time.
QString fixture(const char* name) {
    return QStringLiteral(KIT_QML_DIR "/") + name;
}

// GoogleTest builds a new fixture object for each TEST_F, so every such test gets a freshly loaded
// Form.qml and no click count or typed text carries over.
class QmlHarnessTest : public ::testing::Test {
protected:
    kit::QmlHarness ui{kit::QmlSource::file(fixture("Form.qml")), {{"title", "Hello"}}};
    // A property that is missing or not a number reads as 0. The tests compare with 1 or 2, so a
    // misspelled name cannot pass by accident.
    int property(const char* name) { return ui.root()->property(name).toInt(); }
};

} // namespace

TEST_F(QmlHarnessTest, LoadsWithInitialPropertiesIntoAWindowOfTheDefaultSize) {
    EXPECT_EQ(ui.window()->size(), QSize(1280, 720));
    EXPECT_EQ(ui.find("titleText")->property("text").toString(), "Hello");
    // A root without a size of its own fills the window.
    EXPECT_EQ(qobject_cast<QQuickItem*>(ui.root())->width(), 1280);
}

TEST_F(QmlHarnessTest, ClickAndLongPressReachTheItem) {
    ui.click(ui.find("okButton"));
    ui.click(ui.find("okButton"));
    EXPECT_EQ(property("clicks"), 2);
    ui.longPress(ui.find("holdArea"));
    EXPECT_EQ(property("holds"), 1);
    // A long press is not a click, and a click is not a long press.
    EXPECT_EQ(property("clicks"), 2);
}

TEST_F(QmlHarnessTest, ClickOnAHiddenItemFailsInsteadOfHittingWhatIsBehind) {
    // Caught by hand rather than with EXPECT_THROW because the message matters too: it must name
    // the item and the reason. ADD_FAILURE is reached only when click returns.
    try {
        ui.click(ui.find("hiddenButton"));
        ADD_FAILURE() << "clicking a hidden item went through";
    } catch (const kit::Failure& e) {
        EXPECT_THAT(e.what(), HasSubstr("\"hiddenButton\": it is not shown"));
    }
}

TEST_F(QmlHarnessTest, TypeAndKeyGoToTheFocusedItem) {
    auto* field = ui.find("nameField");
    // Four ASCII characters, then an accented letter of one UTF-16 unit and an emoji of two, seven
    // units in all. The two Backspaces below must take off three units; a stray half of the emoji
    // would break the comparison with "Ab 1".
    const QString typed = QString::fromUtf8("Ab 1\xc3\xa9\xf0\x9f\x98\x80");
    ui.type(field, typed);
    EXPECT_EQ(field->property("text").toString(), typed);
    ui.key(Qt::Key_Backspace); // the emoji goes as one character
    ui.key(Qt::Key_Backspace);
    EXPECT_EQ(field->property("text").toString(), "Ab 1");
    // key names no item, so these presses rely on the focus that type left in nameField.
    ui.key(Qt::Key_Escape);
    EXPECT_TRUE(ui.root()->property("escaped").toBool());
}

TEST_F(QmlHarnessTest, FindFailsListingTheKnownNames) {
    try {
        ui.find("noSuchItem");
        ADD_FAILURE() << "find returned for a missing name";
    } catch (const kit::Failure& e) {
        EXPECT_THAT(e.what(), HasSubstr("no item named \"noSuchItem\""));
        // A piece from the middle of a sorted list: hiddenButton and holdArea sort before it,
        // titleText after it. Giving Form.qml another named item that sorts between nameField and
        // swatch means changing this text.
        EXPECT_THAT(e.what(), HasSubstr("nameField, okButton, row0, row1, row2, swatch"));
        // The failure carries the place of the call in this test, not one inside the harness.
        EXPECT_THAT(e.what(), HasSubstr("qml_harness_test.cpp:"));
    }
}

TEST_F(QmlHarnessTest, FindAllReturnsRepeaterItemsByPrefixInOrder) {
    QStringList names;
    for (auto* item : ui.findAll("row"))
        names.append(item->objectName());
    EXPECT_EQ(names, (QStringList{"row0", "row1", "row2"}));
    // No match is an ordinary, empty result here, whereas find throws for a missing name.
    EXPECT_TRUE(ui.findAll("nothing").isEmpty());
}

TEST_F(QmlHarnessTest, WaitUntilSpinsTheEventLoopAndFailsOnTimeout) {
    ui.waitUntil([&] { return property("later") == 1; });
    // The short limit keeps a wait that can't succeed from taking the default time.
    EXPECT_THROW(ui.waitUntil([] { return false; }, 20ms), kit::Failure);
}

TEST_F(QmlHarnessTest, PixelSamplesInItemCoordinates) {
    const QImage image = ui.grab();
    // The grabbed image is in device pixels: at a ratio of 2 it measures 2560x1440 for the same
    // window. pixel still takes item coordinates, so its callers need no scaling.
    EXPECT_EQ(image.size(), QSize(1280, 720) * image.devicePixelRatio());
    auto* swatch = ui.find("swatch");
    // Two colours on one item show that x counts from the item's own left edge, not the window's.
    EXPECT_EQ(ui.pixel(swatch, 10, 10), QColor(Qt::red));
    EXPECT_EQ(ui.pixel(swatch, 90, 10), QColor(Qt::blue));
    EXPECT_EQ(ui.pixel(ui.find("okButton"), 5, 5), QColor("green"));
    // x = 5000 lies far outside the 1280 wide window; that has to throw rather than return some
    // colour.
    EXPECT_THROW(ui.pixel(swatch, 5000, 0), kit::Failure);
}

TEST(QmlHarness, LoadsATypeFromAModuleAndHonoursTheSize) {
    kit::QmlHarness ui(kit::QmlSource::type("Varnok.KitFixture", "Badge"), {{"label", "new"}},
                       QSize(320, 200));
    EXPECT_EQ(ui.window()->size(), QSize(320, 200));
    auto* root = qobject_cast<QQuickItem*>(ui.root());
    // Stops the test here when the root is no item, as the next check dereferences it.
    ASSERT_NE(root, nullptr);
    // The component's own size is kept.
    EXPECT_EQ(root->width(), 80);
    EXPECT_EQ(ui.find("badgeLabel")->property("text").toString(), "new");
}

TEST(QmlHarness, WindowRootIsUsedAsTheWindowAtTheGivenSize) {
    kit::QmlHarness ui(kit::QmlSource::file(fixture("WindowRoot.qml")), {}, QSize(640, 480));
    // The same object, so a root that is already a window is not put inside a second one.
    EXPECT_EQ(ui.window(), ui.root());
    EXPECT_EQ(ui.window()->size(), QSize(640, 480));
    EXPECT_EQ(ui.pixel(ui.find("inWindow"), 20, 20), QColor("yellow"));
}

TEST(QmlHarness, ComponentThatDoesNotLoadThrowsWithTheErrors) {
    struct Row {
        kit::QmlSource source;
        const char* expected;
    } rows[] = {
        {kit::QmlSource::file(fixture("Missing.qml")), "Missing.qml"},
        {kit::QmlSource::type("Varnok.KitFixture", "NoSuchType"), "NoSuchType"},
        {kit::QmlSource::type("Varnok.NoSuchModule", "Badge"), "Varnok.NoSuchModule"},
    };
    // The rows go from a missing file to a missing type in a known module to a missing module. The
    // constructor itself must throw, and its message must name what was not found.
    for (const auto& row : rows) {
        try {
            kit::QmlHarness ui(row.source);
            ADD_FAILURE() << row.expected << " loaded";
        } catch (const kit::Failure& e) {
            EXPECT_THAT(e.what(), HasSubstr(row.expected));
        }
    }
}

TEST(QmlHarness, ExpectedWarningsCanBeTakenSoTheyDoNotFail) {
    kit::QmlHarness ui(kit::QmlSource::file(fixture("ConsoleWarning.qml")));
    // Taking the warnings also removes them from the harness. Left in place they would fail this
    // test, as the ConsoleWarning.qml row of the subprocess test shows.
    const QStringList warnings = ui.takeWarnings();
    ASSERT_EQ(warnings.size(), 1) << warnings.join("\n").toStdString();
    EXPECT_THAT(warnings[0].toStdString(), HasSubstr("something is off"));
}

TEST(QmlHarness, CollectsQmlAndQuickCategoriesButNotOthers) {
    kit::QmlHarness ui(kit::QmlSource::file(fixture("Form.qml")));
    const QLoggingCategory quick("qt.quick.kitprobe");
    const QLoggingCategory qml("qt.qml.kitprobe");
    const QLoggingCategory other("varnok.kitprobe");
    qCWarning(quick) << "quick warning";
    qCCritical(qml) << "qml critical";
    qCDebug(quick) << "quick debug";
    qCWarning(other) << "unrelated warning";
    qWarning() << "default category warning";
    // The whole list is compared, so order counts, and the debug message and both messages from
    // other categories must be absent. Each entry is the category in brackets followed by the
    // text.
    EXPECT_EQ(ui.takeWarnings(),
              (QStringList{"[qt.quick.kitprobe] quick warning", "[qt.qml.kitprobe] qml critical"}));
}

TEST(QmlHarness, TwoHarnessesAliveRecordEachMessageOnce) {
    const QLoggingCategory quick("qt.quick.kitprobe");
    kit::QmlHarness outer(kit::QmlSource::file(fixture("Form.qml")));
    {
        kit::QmlHarness inner(kit::QmlSource::file(fixture("Form.qml")));
        qCWarning(quick) << "while both live";
        // While both live, the message goes to the inner harness and has to be taken there, or it
        // would count as a failure.
        EXPECT_EQ(inner.takeWarnings(), QStringList{"[qt.quick.kitprobe] while both live"});
    }
    qCWarning(quick) << "after the inner one";
    // With the inner harness gone, recording is back with the outer one. Its list holds just the
    // second message, which proves the first was not recorded twice.
    EXPECT_EQ(outer.takeWarnings(), QStringList{"[qt.quick.kitprobe] after the inner one"});
}

namespace {

// A probe that crashes gives -1, which no test expects, so a crash can't be mistaken for one of
// the codes 0, 1, 3 or 77.
struct ProbeRun {
    int exitCode = -1;
    std::string output;
};

ProbeRun runProbe(const QString& filter, const QString& file, const QString& property = {},
                  QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
    QProcess probe;
    env.insert("KIT_PROBE_FILE", file);
    env.insert("KIT_PROBE_PROPERTY", property);
    probe.setProcessEnvironment(env);
    // One stream holds both the GoogleTest report and what goes to standard error, so a test can
    // search for either in the same text.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(qEnvironmentVariable("KIT_PROBE"), {"--gtest_filter=" + filter});
    if (!probe.waitForFinished(60000))
        probe.kill();
    return {probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1,
            probe.readAll().toStdString()};
}

} // namespace

TEST(QmlHarnessInSubprocess, AnyQmlWarningFailsTheTestListingIt) {
    // The property is written as name=value, and an empty one sets nothing. WarnsOnTeardown.qml
    // needs the harness to go on recording while the document is destroyed, so its final check
    // must come after that.
    struct Row {
        const char* file;
        const char* property;
        const char* expected; // in the failure text; null when the test must pass
    } rows[] = {
        {"Form.qml", "", nullptr},
        {"Form.qml", "title=set", nullptr},
        {"UndefinedProperty.qml", "", "Unable to assign [undefined] to QString"},
        {"UndefinedName.qml", "", "ReferenceError: noSuchName is not defined"},
        {"BindingLoop.qml", "", "Binding loop detected"},
        {"ConsoleWarning.qml", "", "something is off"},
        {"WarnsOnTeardown.qml", "", "warned while being destroyed"},
        {"Form.qml", "noSuchProperty=1", "noSuchProperty"},
    };
    for (const auto& row : rows) {
        const ProbeRun run = runProbe("Probe.Load", fixture(row.file), row.property);
        SCOPED_TRACE(std::string(row.file) + " " + row.property + "\n" + run.output);
        if (!row.expected) {
            EXPECT_EQ(run.exitCode, 0);
            // The summary line shows that one case really ran, which the exit code alone does not
            // tell.
            EXPECT_THAT(run.output, HasSubstr("[  PASSED  ] 1 test"));
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_THAT(run.output, HasSubstr("[  FAILED  ] Probe.Load"));
            EXPECT_THAT(run.output, HasSubstr(row.expected));
        }
    }
}

TEST(TestMainInSubprocess, ExceptionOutsideTheEventLoopNamesItsTypeAndTheTest) {
    const ProbeRun run = runProbe("Probe.ThrowOnAnotherThread", {});
    // An exception leaving a thread ends in std::terminate, whose default is to abort; that would
    // show as -1 here. Code 3 means the program reported the exception and then exited in a
    // controlled way.
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_THAT(
        run.output,
        HasSubstr("Probe.ThrowOnAnotherThread: uncaught exception of type std::logic_error"));
}

TEST(TestMainInSubprocess, GuiMainWithoutADisplayRunsOffscreenInsteadOfAborting) {
    // The xcb platform aborts before main's tests run when there is no display, which would turn
    // every skipped real-window test into a crash.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("DISPLAY");
    const ProbeRun run = runProbe("Probe.Load", fixture("Form.qml"), {}, env);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("[  PASSED  ] 1 test"));
}

TEST(TestMainInSubprocess, DetachedTasksRunOnToTheirEndButAnEndlessOneDoesNotHoldTheExit) {
    // Both halves are needed: the printed text shows that the exit waits for the late task, and
    // code 0 shows that this wait has an end despite the endless one.
    const ProbeRun run = runProbe("Probe.LeaveDetachedTasks", {});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("the late task ended"));
}

TEST(TestMainInSubprocess, ExitsWithTheSkipCodeOnlyWhenNoCaseRanToAPass) {
    // ctest runs a whole suite in one process: one skipped case beside passing ones is a pass.
    const struct Row {
        const char* filter;
        int exitCode;
    } rows[] = {
        {"Probe.Skip", 77},
        {"Probe.Skip:Probe.Pass", 0},
        {"Probe.Pass", 0},
        {"Probe.Skip:Probe.ThrowOnAnotherThread", 3},
    };
    // One pass is enough to turn 77 into 0, while an uncaught exception gives 3 even beside a
    // skipped case.
    for (const Row& row : rows) {
        const ProbeRun run = runProbe(row.filter, {});
        EXPECT_EQ(run.exitCode, row.exitCode) << row.filter << "\n" << run.output;
    }
}

TEST(TestMainInSubprocess, ListsItsCasesIntoOneFilePerSourceForTheSharedProgramsDiscovery) {
    // The listing's file name is the MD5 of this path in hex plus ".txt", so the probe has to hash
    // the very same path, byte for byte.
    const QByteArray probeSource = VARNOK_SOURCE_DIR "/tests/kit_tests/kit_probe.cpp";
    const QString probeFile =
        QString::fromLatin1(
            QCryptographicHash::hash(probeSource, QCryptographicHash::Md5).toHex()) +
        ".txt";
    // GoogleTest's format: the suite with a dot, then its cases indented by two spaces. A case
    // added to the probe, renamed or moved has to be changed here too.
    const std::string allCases =
        "Probe.\n  Load\n  ThrowOnAnotherThread\n  Skip\n  Pass\n  LeaveDetachedTasks\n";
    const struct Row {
        const char* what;
        bool folder;       // VARNOK_LIST_CASES_DIR names a folder
        bool folderExists; // … that exists
        QStringList args;
        int exitCode;
        std::string stdoutText;                 // checked when not null-like ("-")
        std::map<QString, std::string> written; // the folder's files afterwards
    } rows[] = {
        {"a listing into a folder",
         true,
         true,
         {"--gtest_list_tests"},
         0,
         "",
         {{probeFile, allCases}}},
        {"a folder that is not there", true, false, {"--gtest_list_tests"}, 1, "-", {}},
        {"no folder: GoogleTest's own listing",
         false,
         false,
         {"--gtest_list_tests"},
         0,
         allCases,
         {}},
        {"a run, not a listing", true, true, {"--gtest_filter=Probe.Pass"}, 0, "-", {}},
    };
    for (const Row& row : rows) {
        // A new folder for each row, so files written for one can't satisfy or spoil the next.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = row.folderExists ? dir.path() : dir.filePath("missing");
        QProcess probe;
        auto env = QProcessEnvironment::systemEnvironment();
        // Removed first, so that a value inherited from the surrounding run can't reach the row
        // that wants no folder.
        env.remove("VARNOK_LIST_CASES_DIR");
        if (row.folder)
            env.insert("VARNOK_LIST_CASES_DIR", folder);
        probe.setProcessEnvironment(env);
        probe.start(qEnvironmentVariable("KIT_PROBE"), row.args);
        ASSERT_TRUE(probe.waitForFinished(60000)) << row.what;
        const std::string out = probe.readAllStandardOutput().toStdString();
        EXPECT_EQ(probe.exitCode(), row.exitCode) << row.what << "\n" << out;
        // An empty text is a real expectation, that a listing into a folder prints nothing, so "-"
        // marks the rows whose output is not compared.
        if (row.stdoutText != "-")
            EXPECT_EQ(out, row.stdoutText) << row.what;
        std::map<QString, std::string> written;
        if (row.folderExists)
            for (const QString& name : QDir(folder).entryList(QDir::Files)) {
                QFile file(QDir(folder).filePath(name));
                EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                written[name] = file.readAll().toStdString();
            }
        // Comparing whole maps catches an extra file as well as a missing one; for the missing
        // folder both sides are empty.
        EXPECT_EQ(written, row.written) << row.what;
    }
}
