/*
 * Drives a shown template editor window through its tables, actions, sheets and save panels, and
 * checks what it writes to disk, lists, stores in user defaults and draws. Each fixture test
 * starts an editor on copies of the example Templates, Packages, Images and Graphics folders in a
 * scratch folder. The folder defaults point there and the stored editor preferences are removed,
 * then the test waits until the three example templates are listed. Helpers open a row, make an
 * unsaved move, answer the unsaved-changes sheet or the save panel, and wait for listings, renders
 * and deletion. A last test checks that the presenter keeps one window, reuses it on a second show
 * and releases it when it closes.
 */
#include "editor/window/KOVA_TemplateEditor.h"
#include "editor/window/TemplateEditorPresenter.h"

#include "../core/ImageTestPictures.h"
#include "FileFixtures.h"
#include "TestEnvironment.h"
#include "core/foundation/KOVA_Constants.h"
#include "core/ui/Beeper.h"
#include "editor/canvas/KOVA_TemplateEditorView.h"
#include "editor/documents/SavePanel.h"
#include "editor/documents/UnsavedChangesPolicy.h"
#include "editor/inspector/InspectorTextField.h"
#include "editor/inspector/KOVA_LayerViewController.h"
#include "editor/inspector/TextboxTableCellView.h"
#include "editor/lists/DocumentListModel.h"
#include "editor/lists/FileNameOrder.h"
#include "editor/window/LayerTableView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/undo/UndoManager.h"
#include "platform/xml/XmlDocument.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeData>
#include <QScreen>
#include <QLineEdit>
#include <QSplitter>
#include <QTableView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

using kova::test::processMainQueue;
using kova::test::waitUntil;

namespace {

using Pointer = KOVA_Template::Pointer;
// Root of the example folders, given at build time; the fixture only copies from it, so no test
// changes these files.
const QString Examples = QStringLiteral(KOVA_EXAMPLES_DIR);
// The example templates sort as these rows.
constexpr int PhotoPrint = 0;
// Used as row numbers in the templates table and in pathOfRow, which reads the editor's list in
// the same order.
constexpr int PortraitFrame = 1;
constexpr int Postcard = 2;

// Every call goes to the standard store, which the editor also reads, so a value set here is what
// the editor sees and a value it stores can be checked here.
std::shared_ptr<platform::UserDefaults> defaults()
{
    return platform::UserDefaults::standardUserDefaults();
}

// Copies only plain files (QDir::Files), not subfolders, and stops at the first copy that fails,
// returning false; QFile::copy does not overwrite, so a target file that already exists counts as
// a failure.
bool copyFolder(const QString& from, const QString& to)
{
    for (const QString& name : QDir(from).entryList(QDir::Files)) {
        if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            return false;
    }
    return true;
}

// An editor on copies of the example templates, packages, pictures and graphics in a
// scratch folder.
class KOVA_TemplateEditorTest : public ::testing::Test {
protected:
    // The order matters: folders are filled and the folder defaults set before the editor exists,
    // so its first listing reads the copies; an ASSERT inside the loop ends SetUp at the first
    // folder that cannot be made or copied.
    void SetUp() override
    {
        for (const QString& folder : {QStringLiteral("Templates"), QStringLiteral("Packages"),
                                      QStringLiteral("Images"), QStringLiteral("Graphics")}) {
            ASSERT_TRUE(QDir().mkpath(scratch.path(folder)));
            ASSERT_TRUE(copyFolder(Examples + QLatin1Char('/') + folder, scratch.path(folder)));
        }
        // Points the editor's templates and packages folders at the scratch copies, so listings
        // and saves touch only copies.
        defaults()->setObject(templatesFolder(), key_kovaFolderTemplates);
        defaults()->setObject(packagesFolder(), key_kovaFolderPackages);
        // Removes every stored preference the tests check, so each test starts with no policy,
        // last loaded template, output options, visibility or saved layout, and an earlier test's
        // choices cannot leak in.
        for (const QString& key : {UnsavedChangesPolicy::preferenceKey, KOVA_TemplateEditor::lastLoadedKey,
                                   KOVA_TemplateEditor::outputOptionsKey, KOVA_TemplateEditor::visibilityKey,
                                   TemplateEditorLayout::windowFrameKey, TemplateEditorLayout::mainSplitterKey,
                                   TemplateEditorLayout::layersSplitterKey, TemplateEditorLayout::templatesTableKey})
            defaults()->removeObjectForKey(key);
        // Counts beeps instead of sounding them; the hook captures this fixture, so TearDown
        // clears it before the fixture goes away.
        Beeper::setHook([this] { ++beeps; });
        editor = new KOVA_TemplateEditor;
        connect();
        // Listing the templates folder is asynchronous, so the wait below holds each test back
        // until all three copies are listed.
        editor->showWindow();
        ASSERT_TRUE(waitUntil([&] { return editor->templates().size() == 3; }));
    }

    // No render outlives the test (nor the process).
    void TearDown() override
    {
        // Clears the beep hook first, since its lambda refers to this fixture's counter.
        Beeper::setHook({});
        waitForRenders();
        if (editor) {
            // Drops the closed handler before closing, because a test may have set one that
            // captures its own locals, which are gone by now; editor is null here when a test
            // already closed and deleted it.
            editor->setClosedHandler({});
            editor->closeTemplateEditor();
        }
        // Closing hands the window to deferred deletion; waiting here keeps a deleted editor from
        // outliving the test.
        waitUntilDeleted();
    }

    // The window ends as the application's end takes it, and a new editor starts.
    void restart()
    {
        // Deleted directly rather than closed, so no close path runs and no handler is called; the
        // new editor then reads only what the earlier quit stored in the defaults.
        editor->setClosedHandler({});
        delete editor.data();
        editor = new KOVA_TemplateEditor;
        // The new editor has new lists, so the listing counter has to be connected again.
        connect();
        editor->showWindow();
        processMainQueue();
    }

    void connect()
    {
        // Each emission of templatesListed adds one to listings, which waitForListing compares
        // against.
        QObject::connect(&editor->lists(), &TemplateEditorLists::templatesListed, [this] { ++listings; });
    }

    QString templatesFolder() const { return scratch.path(QStringLiteral("Templates")); }
    QString packagesFolder() const { return scratch.path(QStringLiteral("Packages")); }
    QString templatePath(const QString& name) const { return templatesFolder() + QLatin1Char('/') + name; }
    // The alert the editor shows, if any.
    QMessageBox* shownAlert() const
    {
        // Hidden message boxes left over from earlier alerts are skipped; only one that shows now
        // is returned.
        for (QMessageBox* alert : editor->findChildren<QMessageBox*>()) {
            if (alert->isVisible())
                return alert;
        }
        return nullptr;
    }
    // Reads the editor's own list, so the row numbers follow the sorted order of the example
    // constants.
    QString pathOfRow(int row) const { return editor->templates().at(row).path(); }

    void open(int row)
    {
        // Selecting a row is what opens a template, and opening finishes later, so the wait checks
        // the open document's file; if a save sheet appears instead, the wait fails.
        editor->layout().templatesTable->selectRow(row);
        ASSERT_TRUE(waitUntil([&] { return editor->templateObject() && editor->templateObject()->documentURL().toLocalFile() == pathOfRow(row); }));
    }

    // Moves the lowest layer 10 to the right, an unsaved change.
    void edit()
    {
        // The move goes through the undo registration, so it can be undone and marks the window
        // modified, which the wait below checks.
        const Pointer layer = editor->templateObject()->layers().first();
        editor->canvasEdits().registerUndoMoveLayer(layer, layer->frame().translated(10, 0));
        ASSERT_TRUE(waitUntil([&] { return editor->isWindowModified(); }));
    }

    // Read back after reopening to tell whether the moved frame was saved.
    double firstLayerX() const { return editor->templateObject()->layers().first()->frame().x(); }

    void answerSheet(UnsavedChangesPolicy::Answer answer, bool doNotAsk = false)
    {
        // Waits for the sheet to show, sets its do-not-ask box as asked, then answers; processing
        // the queue lets the editor act on the answer before the caller checks anything.
        ASSERT_TRUE(waitUntil([&] { return editor->saveSheet() && editor->saveSheet()->isVisible(); }));
        editor->saveSheet()->doNotAskBox()->setChecked(doNotAsk);
        editor->saveSheet()->answer(answer);
        processMainQueue();
    }

    void answerSavePanel(const QString& path)
    {
        QFileDialog* panel = nullptr;
        // Finds the panel by its object name; the wait repeats until the editor has created it.
        ASSERT_TRUE(waitUntil([&] { return (panel = editor->findChild<QFileDialog*>(SavePanel::objectName)); }));
        panel->selectFile(path);
        // Over a file that is there, the panel first asks in a loop of its own whether to replace it.
        if (QFileInfo::exists(path)) {
            // Queued before accept so it runs inside the modal loop that accept starts, and clicks
            // Yes on whatever modal message box is active; with none there it does nothing.
            QTimer::singleShot(0, panel, [] {
                const auto* replace = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (QAbstractButton* yes = replace ? replace->button(QMessageBox::Yes) : nullptr)
                    yes->click();
            });
        }
        // Accepting as if the user pressed Save; the panel's own accept runs because accept is
        // virtual.
        static_cast<QDialog*>(panel)->accept();
        processMainQueue();
    }

    // Waits for the next listing of the templates folder.
    void waitForListing()
    {
        // Takes the count at the moment of the call, so it waits for a listing that is reported
        // after this point.
        const int before = listings;
        ASSERT_TRUE(waitUntil([&] { return listings > before; }));
    }

    void waitForRenders()
    {
        // Skipped when the editor is already gone; EXPECT rather than ASSERT lets TearDown go on
        // to close the window even if a render never ends.
        if (editor)
            EXPECT_TRUE(waitUntil([&] { return !editor->canvas().isRenderingPreview(); }));
    }

    void waitUntilDeleted()
    {
        EXPECT_TRUE(waitUntil([&] {
            // Deferred deletions only run when their events are delivered, so they are sent here
            // on each poll until the QPointer turns null.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return editor.isNull();
        }));
    }

    // Holds the copied folders that SetUp fills; every path the tests build starts inside it.
    kova::test::ScratchFolder scratch;
    // A QPointer, so an editor that deletes itself after closing reads as null instead of
    // dangling; TearDown and the loops in the tests rely on that.
    QPointer<KOVA_TemplateEditor> editor;
    int listings = 0;
    int beeps = 0;
};

TEST_F(KOVA_TemplateEditorTest, TheSheetStoresThePolicyOnlyForSaveOrDontSaveWithTheBox)
{
    // The saved bytes and the saved x of the lowest layer are taken before the edit, to tell later
    // whether a save wrote the file.
    open(Postcard);
    const QByteArray saved = kova::test::readFile(pathOfRow(Postcard));
    const double savedX = firstLayerX();
    edit();

    // Box and Cancel: nothing stored, the template stays open and its row selected.
    editor->layout().templatesTable->selectRow(PhotoPrint);
    // Choosing another row with unsaved edits brings up the sheet; Cancel with the box checked
    // stores no policy and keeps the Postcard open and its row selected, as the checks below show.
    answerSheet(UnsavedChangesPolicy::cancel, true);
    EXPECT_FALSE(defaults()->objectForKey(UnsavedChangesPolicy::preferenceKey).isValid());
    EXPECT_EQ(editor->templateObject()->documentURL().toLocalFile(), pathOfRow(Postcard));
    EXPECT_EQ(editor->layout().templatesTable->selectionModel()->selectedRows().first().row(), Postcard);

    // Don't Save: the file stays as it was; opened again it shows the saved values.
    editor->layout().templatesTable->selectRow(PhotoPrint);
    // Don't Save with the box clear switches to PhotoPrint and leaves the Postcard file as it was.
    answerSheet(UnsavedChangesPolicy::dontSave);
    ASSERT_TRUE(waitUntil([&] { return editor->templateObject()->documentURL().toLocalFile() == pathOfRow(PhotoPrint); }));
    EXPECT_EQ(kova::test::readFile(pathOfRow(Postcard)), saved);
    // Opening it again reads the file, so the layer is back at the saved x and nothing is
    // modified.
    open(Postcard);
    EXPECT_EQ(firstLayerX(), savedX);
    EXPECT_FALSE(editor->isWindowModified());

    // Box and Save: policy 1, the file written.
    edit();
    editor->layout().templatesTable->selectRow(PhotoPrint);
    // Save with the box checked stores the save-always policy and writes the moved layer, so the
    // file no longer matches the saved bytes.
    answerSheet(UnsavedChangesPolicy::save, true);
    EXPECT_EQ(defaults()->integerForKey(UnsavedChangesPolicy::preferenceKey), UnsavedChangesPolicy::saveAlways);
    EXPECT_NE(kova::test::readFile(pathOfRow(Postcard)), saved);
}

// Edits and undo history survive changes of other files and the editor's own saves; a
// change by another program asks.
TEST_F(KOVA_TemplateEditorTest, ListingKeepsTheOpenTemplateUnlessAnotherProgramChangedIt)
{
    // With never-save stored, nothing in the first part should raise a sheet; the checks below
    // confirm none appears.
    defaults()->setInteger(UnsavedChangesPolicy::neverSave, UnsavedChangesPolicy::preferenceKey);
    open(Postcard);
    const Pointer opened = editor->templateObject();
    edit();
    const QString other = pathOfRow(PortraitFrame);
    // Writing the same bytes to another template is an outside change that causes a listing, but
    // not of the open file.
    ASSERT_TRUE(kova::test::writeFile(other, kova::test::readFile(other)));
    waitForListing();
    // The same object stays open after that listing, with its unsaved edit, rather than being read
    // again from disk.
    EXPECT_EQ(editor->templateObject(), opened);
    EXPECT_TRUE(opened->hasUnsavedChanges());
    EXPECT_EQ(editor->saveSheet(), nullptr);

    // The editor's own save also leads to a listing; the object, its undo history and its list
    // entry are kept across it.
    editor->saveDocument();
    EXPECT_FALSE(opened->hasUnsavedChanges());
    waitForListing();
    EXPECT_EQ(editor->templateObject(), opened);
    EXPECT_TRUE(editor->undo()->canUndo());
    EXPECT_EQ(editor->templates().at(Postcard).templateObject, opened);

    // With the ask policy, an outside change to the open file itself asks, here after a new
    // unsaved edit.
    defaults()->setInteger(UnsavedChangesPolicy::ask, UnsavedChangesPolicy::preferenceKey);
    edit();
    const QString path = pathOfRow(Postcard);
    // An appended newline changes the file's bytes without changing the template.
    ASSERT_TRUE(kova::test::writeFile(path, kova::test::readFile(path) + "\n"));
    ASSERT_TRUE(waitUntil([&] { return editor->saveSheet() != nullptr; }));
    // Cancel keeps the edited object open rather than reloading the file.
    answerSheet(UnsavedChangesPolicy::cancel);
    EXPECT_EQ(editor->templateObject(), opened);
}

TEST_F(KOVA_TemplateEditorTest, SaveAsKeepsTheTemplateOpenUnderItsNewFileWithItsHistory)
{
    open(Postcard);
    const Pointer opened = editor->templateObject();
    edit();
    const QString copy = templatePath(QStringLiteral("Postcard copy.xml"));
    // The panel opens from saveDocumentAs and is answered with a new name inside the templates
    // folder.
    editor->saveDocumentAs();
    answerSavePanel(copy);
    ASSERT_TRUE(QFileInfo::exists(copy));
    // The last loaded template stored in the defaults now names the copy, not the original.
    EXPECT_EQ(defaults()->URLForKey(KOVA_TemplateEditor::lastLoadedKey).toLocalFile(), copy);
    // The copy appears in the list as a fourth template next to the original.
    ASSERT_TRUE(waitUntil([&] { return editor->templates().size() == 4; }));
    EXPECT_EQ(editor->templateObject(), opened);
    EXPECT_EQ(opened->documentURL().toLocalFile(), copy);
    // The list entry for the copy holds the very object that is open, so no second copy is read
    // from disk.
    EXPECT_EQ(editor->templates().at(editor->lists().templates().rowForPath(copy)).templateObject, opened);
    EXPECT_TRUE(editor->undo()->canUndo());
    EXPECT_FALSE(editor->isWindowModified());
}

// A new template is listed by the name of the file it was given, as its window shows it.
TEST_F(KOVA_TemplateEditorTest, ANewTemplateIsListedByItsName)
{
    const QString created = templatePath(QStringLiteral("Wedding Album.xml"));
    // A new document first asks for its file through the save panel.
    editor->newDocument();
    answerSavePanel(created);
    ASSERT_TRUE(waitUntil([&] { return editor->templates().size() == 4; }));
    const int row = editor->lists().templates().rowForPath(created);
    const QAbstractItemModel* listed = editor->layout().templatesTable->model();
    // Column 1 of the table shows the file name without its .xml suffix.
    EXPECT_EQ(listed->index(row, 1).data().toString(), QStringLiteral("Wedding Album"));
}

// A cancelled save panel answers: the policy's fallback then keeps the template open.
TEST_F(KOVA_TemplateEditorTest, ACancelledSavePanelAnswersNoFile)
{
    open(Postcard);
    std::optional<QUrl> answered;
    // The callback gets the chosen URL, or an empty one when the panel is cancelled.
    editor->saveTemplateToTemplatesFolder([&](const QUrl& url) { answered = url; });
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (panel = editor->findChild<QFileDialog*>(SavePanel::objectName)); }));
    // The panel is titled for a new template and adds the xml suffix to a name typed without one.
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("New Template"));
    EXPECT_EQ(panel->defaultSuffix(), QStringLiteral("xml"));
    // Rejecting is the same as Cancel; the callback still runs, with an empty URL.
    panel->reject();
    ASSERT_TRUE(waitUntil([&] { return answered.has_value(); }));
    EXPECT_TRUE(answered->isEmpty());
}

TEST_F(KOVA_TemplateEditorTest, DeleteTitlesUndoAndReselection)
{
    open(Postcard);
    EditorActions& actions = editor->actions();
    const qsizetype count = editor->templateObject()->layers().size();
    // With no layer selected, Delete is disabled.
    EXPECT_FALSE(actions.deleteLayers.isEnabled());
    editor->layout().layersTable->selectRow(0);
    ASSERT_TRUE(waitUntil([&] { return actions.deleteLayers.isEnabled(); }));
    // The title counts the selection: one row gives the singular.
    EXPECT_EQ(actions.deleteLayers.text(), QStringLiteral("Delete Layer"));
    // Adds row 1 to the selection without dropping row 0, giving two layers and the plural title.
    editor->layout().layersTable->selectionModel()->select(
        editor->layerModel().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(waitUntil([&] { return actions.deleteLayers.text() == QStringLiteral("Delete Layers"); }));
    const KOVA_Template::List selected = editor->templateObject()->layersSelected();
    ASSERT_EQ(selected.size(), 2);

    // One trigger removes both layers as one undo step, named after the action.
    actions.deleteLayers.trigger();
    ASSERT_TRUE(waitUntil([&] { return editor->layerModel().rowCount() == count - 2; }));
    EXPECT_EQ(actions.undo.text(), QStringLiteral("Undo Delete Layers"));
    actions.undo.trigger();
    ASSERT_TRUE(waitUntil([&] { return editor->layerModel().rowCount() == count; }));
    // Undo brings both layers back and selects them again, in the template and in the table.
    EXPECT_TRUE(waitUntil([&] { return editor->templateObject()->layersSelected() == selected; }));
    EXPECT_TRUE(waitUntil([&] { return editor->layout().layersTable->selectionModel()->selectedRows().size() == 2; }));
}

TEST_F(KOVA_TemplateEditorTest, DeletingEveryLayerSelectsNothing)
{
    open(PhotoPrint);
    // Select All followed by Delete empties the template.
    editor->actions().selectAll.trigger();
    ASSERT_TRUE(waitUntil([&] { return editor->actions().deleteLayers.isEnabled(); }));
    editor->actions().deleteLayers.trigger();
    ASSERT_TRUE(waitUntil([&] { return editor->layerModel().rowCount() == 0; }));
    EXPECT_TRUE(editor->templateObject()->layersSelected().isEmpty());
    // With no layers left, Select All has nothing to act on and is disabled.
    EXPECT_FALSE(editor->actions().selectAll.isEnabled());
}

TEST_F(KOVA_TemplateEditorTest, ThePNGItemIsOfferedOnlyWithItsOptionAndOnce)
{
    open(Postcard);
    // Counts how often the Save as PNG action appears in the canvas menu, which is built on each
    // call.
    const auto pngItems = [&] { return editor->canvasContextMenu()->actions().count(&editor->actions().savePNG); };
    EXPECT_EQ(pngItems(), 0);
    // With the 0x200 bit set alongside 0x1 the item appears; asking twice still gives one, so a
    // rebuild does not add it again.
    defaults()->setInteger(0x200 | 0x1, KOVA_TemplateEditor::outputOptionsKey);
    EXPECT_EQ(pngItems(), 1);
    EXPECT_EQ(pngItems(), 1);
    EXPECT_TRUE(editor->actions().savePNG.isVisible());
    EXPECT_EQ(editor->actions().savePNG.text(), QStringLiteral("Save as PNG…"));
    // With 0x1 alone, the next build of the menu hides the action.
    defaults()->setInteger(0x1, KOVA_TemplateEditor::outputOptionsKey);
    editor->canvasContextMenu();
    EXPECT_FALSE(editor->actions().savePNG.isVisible());
}

TEST_F(KOVA_TemplateEditorTest, PastingTextAddsOneTextBoxAndAPictureWithoutGraphicsFolderNothing)
{
    open(Postcard);
    const qsizetype count = editor->templateObject()->layers().size();
    // Plain text on the clipboard enables Paste, which adds one text box holding that text.
    QApplication::clipboard()->setText(QStringLiteral("Greetings from the harbour"));
    ASSERT_TRUE(waitUntil([&] { return editor->actions().paste.isEnabled(); }));
    editor->actions().paste.trigger();
    ASSERT_TRUE(waitUntil([&] { return editor->layerModel().rowCount() == count + 1; }));
    // The pasted layer is last in the template's layers and is the only selected one.
    const Pointer pasted = editor->templateObject()->layers().last();
    EXPECT_TRUE(pasted->isTextboxType());
    EXPECT_EQ(pasted->stringValue(), QStringLiteral("Greetings from the harbour"));
    EXPECT_EQ(editor->templateObject()->layersSelected(), KOVA_Template::List{pasted});
    // Undo removes the pasted layer again.
    editor->actions().undo.trigger();
    ASSERT_TRUE(waitUntil([&] { return editor->layerModel().rowCount() == count; }));

    // Without a graphics folder there is nowhere to put a pasted picture.
    defaults()->removeObjectForKey(key_kovaFolderGraphics);
    // A 4 by 4 red picture encoded as PNG in memory and offered under the image/png type; the
    // clipboard takes ownership of the mime data.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    picture.save(&buffer, "PNG");
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    QApplication::clipboard()->setMimeData(data);
    // Paste reports false and, once the queue is processed, the layer count is unchanged.
    EXPECT_FALSE(editor->layerCommands().paste(QApplication::clipboard()->mimeData()));
    processMainQueue();
    EXPECT_EQ(editor->templateObject()->layers().size(), count);
}

TEST_F(KOVA_TemplateEditorTest, ClosingFollowsThePolicy)
{
    // Each case pairs a policy with whether closing writes the file.
    struct Case {
        UnsavedChangesPolicy::Policy policy;
        bool fileWritten;
    };
    for (const Case test : {Case{UnsavedChangesPolicy::ask, false}, Case{UnsavedChangesPolicy::saveAlways, true},
                            Case{UnsavedChangesPolicy::neverSave, false}}) {
        // The previous case closed and deleted the editor, so a fresh one is made and waited on
        // until listed.
        if (!editor) {
            editor = new KOVA_TemplateEditor;
            connect();
            editor->showWindow();
            ASSERT_TRUE(waitUntil([&] { return editor->templates().size() == 3; }));
        }
        defaults()->setInteger(test.policy, UnsavedChangesPolicy::preferenceKey);
        open(Postcard);
        const QByteArray before = kova::test::readFile(pathOfRow(Postcard));
        edit();
        bool closed = false;
        // The handler captures a local of this iteration; the editor is gone before the next one
        // sets its own.
        editor->setClosedHandler([&] { closed = true; });
        // Renders are awaited before closing so none outlives the window.
        waitForRenders();
        editor->close();
        // Only the ask policy shows a sheet; Don't Save then leaves the file unchanged.
        if (test.policy == UnsavedChangesPolicy::ask)
            answerSheet(UnsavedChangesPolicy::dontSave);
        EXPECT_TRUE(closed) << test.policy;
        // A close by the user stores the window as not visible.
        EXPECT_FALSE(defaults()->boolForKey(KOVA_TemplateEditor::visibilityKey));
        // Only save-always changes the file's bytes; ask with Don't Save and never-save leave
        // them.
        EXPECT_EQ(kova::test::readFile(templatePath(QStringLiteral("Postcard.xml"))) != before, test.fileWritten);
        // The editor must be deleted before the next case, which tests for a null editor.
        waitUntilDeleted();
    }
}

TEST_F(KOVA_TemplateEditorTest, QuitWithEditsAsksAndCancelKeepsRunning)
{
    open(Postcard);
    edit();
    std::optional<bool> proceed;
    // With unsaved edits the quit asks through the sheet before the callback is answered.
    editor->confirmQuit([&](bool answer) { proceed = answer; });
    // Cancel answers false, and the window and its stored visibility stay.
    answerSheet(UnsavedChangesPolicy::cancel);
    ASSERT_TRUE(proceed.has_value());
    EXPECT_FALSE(*proceed);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(defaults()->boolForKey(KOVA_TemplateEditor::visibilityKey));

    editor->confirmQuit([&](bool answer) { proceed = answer; });
    // Don't Save lets the quit go on; the stored visibility stays true, unlike after a close by
    // the user.
    answerSheet(UnsavedChangesPolicy::dontSave);
    EXPECT_TRUE(*proceed);
    EXPECT_TRUE(defaults()->boolForKey(KOVA_TemplateEditor::visibilityKey));
}

// The next start shows the dividers, columns, place and size of the window that was
// open at the quit; a place saved off the screen comes back inside it.
TEST_F(KOVA_TemplateEditorTest, TheArrangementSurvivesAQuitAndAStart)
{
    const QRect available = editor->screen()->availableGeometry();
    // A 700 by 480 window placed 40 right and 60 down from the available area's top left corner.
    const QRect geometry(available.topLeft() + QPoint(40, 60), QSize(700, 480));
    editor->setGeometry(geometry);
    processMainQueue();
    // Sizes for the three main panes, the two layer panes and the first column of the templates
    // table.
    editor->layout().mainSplitter->setSizes({120, 330, 232});
    editor->layout().layersSplitter->setSizes({150, 290});
    editor->layout().templatesTable->horizontalHeader()->resizeSection(0, 90);
    // Collects geometry, both splitters' sizes and the column width so one comparison checks the
    // whole arrangement.
    const auto arrangement = [&] {
        const TemplateEditorLayout& layout = editor->layout();
        return std::tuple(editor->geometry(), layout.mainSplitter->sizes(), layout.layersSplitter->sizes(),
                          layout.templatesTable->horizontalHeader()->sectionSize(0));
    };
    const auto before = arrangement();
    EXPECT_EQ(std::get<0>(before), geometry);
    bool proceed = false;
    // With nothing unsaved, the quit answers at once, which the ASSERT right after relies on.
    editor->confirmQuit([&](bool answer) { proceed = answer; });
    ASSERT_TRUE(proceed);
    // The restarted editor reads the stored layout, and must come back exactly as before.
    restart();
    EXPECT_EQ(arrangement(), before);

    // A stored frame in the {{x, y}, {w, h}} form with y 100 above the available bottom, so a 480
    // high window would reach 380 past the bottom of the screen.
    defaults()->setObject(QStringLiteral("{{40, %1}, {700, 480}}").arg(available.bottom() - 100),
                          TemplateEditorLayout::windowFrameKey);
    restart();
    // The restarted window is moved inside the available area, and keeps its 700 by 480 size.
    EXPECT_TRUE(available.contains(editor->frameGeometry())) << editor->frameGeometry().y();
    EXPECT_EQ(editor->size(), geometry.size());
}

TEST_F(KOVA_TemplateEditorTest, RevealOfNoFileBeeps)
{
    QAction noFiles;
    // The action's data holds one URL that is not a local file.
    noFiles.setData(QVariant::fromValue(QList<QUrl>{QUrl(QStringLiteral("https://example.com/a.xml"))}));
    // Reveal and Move to Trash each beep once when they find no file, two beeps in all.
    editor->revealInFileManager(&noFiles);
    editor->moveToTrash(&noFiles);
    EXPECT_EQ(beeps, 2);
    // The menu for the Postcard row is asked for at the centre of that row's cell.
    QMenu* menu = editor->tableContextMenu(editor->layout().templatesTable,
                                           editor->layout().templatesTable->visualRect(editor->lists().templates().index(Postcard, 0)).center());
    ASSERT_NE(menu, nullptr);
    // The first and last items name the template without its suffix.
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Reveal \"Postcard\" in File Manager …"));
    EXPECT_EQ(menu->actions().last()->text(), QStringLiteral("Move \"Postcard\" to the Trash …"));
    // The menu is the caller's to delete.
    delete menu;
}

// Delete and Backspace delete the selected layers from anywhere in the window, except
// that a focused text field keeps them for its text.
TEST_F(KOVA_TemplateEditorTest, BackspaceDeletesLayersUnlessATextFieldHasTheFocus)
{
    open(Postcard);
    const qsizetype count = editor->templateObject()->layers().size();
    editor->layout().layersTable->selectRow(0);
    ASSERT_TRUE(waitUntil([&] { return editor->actions().deleteLayers.isEnabled(); }));
    // Key clicks go to the focus widget of the active window, so the editor is made active first.
    QApplication::setActiveWindow(editor);
    QLineEdit* search = editor->layout().packagesSearchField;
    search->setFocus();
    search->setText(QStringLiteral("abcd"));
    // In the focused search field, Backspace deletes a character and the selected layer stays.
    QTest::keyClick(search, Qt::Key_Backspace);
    EXPECT_EQ(search->text(), QStringLiteral("abc"));
    processMainQueue();
    EXPECT_EQ(editor->templateObject()->layers().size(), count);

    editor->layout().layersTable->setFocus();
    // With the layers table focused, Backspace deletes the one selected layer.
    QTest::keyClick(editor->layout().layersTable, Qt::Key_Backspace);
    EXPECT_TRUE(waitUntil([&] { return editor->layerModel().rowCount() == count - 1; }));
}

TEST_F(KOVA_TemplateEditorTest, OnlyTheSidebarCollapsesAndADoubleClickOnItsDividerDoesIt)
{
    QSplitter* main = editor->layout().mainSplitter;
    // The main splitter's object name is checked as given, since the stored layout refers to it.
    EXPECT_EQ(main->objectName(), QStringLiteral("com.morvanta.kova.templateEditor.splitview.main"));
    // Only the first pane, the sidebar, can collapse.
    EXPECT_TRUE(main->isCollapsible(0));
    EXPECT_FALSE(main->isCollapsible(1));
    EXPECT_FALSE(main->isCollapsible(2));
    ASSERT_GT(main->sizes().first(), 0);
    // Handle 1 lies between the sidebar and the next pane; a splitter's handle 0 is never shown.
    QTest::mouseDClick(main->handle(1), Qt::LeftButton);
    EXPECT_EQ(main->sizes().first(), 0);
}

// A picture of the editor with the example postcard, without and with a selection.
// The panels sit in the slot below the layers table and show what the canvas selects;
// an edit made in them is the open template's, undone by its undo manager.
TEST_F(KOVA_TemplateEditorTest, TheInspectorFollowsTheSelectionAndEditsTheOpenTemplate)
{
    using Key = KOVA_LayerInspector::Key;
    // The inspector lives in the slot under the layers table, as a layer view controller.
    open(Postcard);
    auto* panels = qobject_cast<KOVA_LayerViewController*>(editor->layout().inspectorSlot);
    ASSERT_TRUE(panels);
    KOVA_LayerInspector& inspector = editor->inspector();
    // With nothing selected, the inspector reports the template's canvas width and shows the empty
    // panel.
    EXPECT_EQ(inspector.value(Key::canvasWidth), 1800.0);
    EXPECT_EQ(panels->identifierForRow(0), QStringLiteral("empty"));

    // Layer 3 of the example postcard is a text layer, selected here through the undo registration
    // as the canvas does.
    const Pointer text = editor->templateObject()->layers().at(3);
    editor->canvasEdits().registerUndoSelectLayers({text}, false, QString(), {});
    ASSERT_TRUE(waitUntil([&] { return inspector.layer() == text; }));
    EXPECT_EQ(panels->identifierForRow(0), QStringLiteral("textbox"));

    // Setting a value changes the layer at once.
    inspector.setValue(Key::stringValue, QStringLiteral("Wish you were here"));
    EXPECT_EQ(text->stringValue(), QStringLiteral("Wish you were here"));
    processMainQueue();
    // Undo restores the text, and the inspector shows the restored value.
    editor->undo()->undo();
    EXPECT_EQ(inspector.value(Key::stringValue), text->stringValue());
    EXPECT_NE(text->stringValue(), QStringLiteral("Wish you were here"));

    // Text typed and not yet entered is saved with the template.
    panels->textboxCellView()->textField()->setPlainText(QStringLiteral("Typed, not entered"));
    // Typing in the field alone does not reach the layer; a save first takes in the typed text,
    // then writes.
    EXPECT_NE(text->stringValue(), QStringLiteral("Typed, not entered"));
    editor->saveDocument();
    EXPECT_EQ(text->stringValue(), QStringLiteral("Typed, not entered"));
    ASSERT_TRUE(waitUntil([&] { return !editor->templateObject()->hasUnsavedChanges(); }));

    // An empty selection leaves the inspector with no layer.
    editor->canvasEdits().registerUndoSelectLayers({}, false, QString(), {});
    ASSERT_TRUE(waitUntil([&] { return inspector.layer() == nullptr; }));
}

// A layer dragged to the top of the layers list stays the selected layer of the list, the
// template and the inspector; the list moves its rows without forgetting the selection.
TEST_F(KOVA_TemplateEditorTest, TheDraggedLayerStaysSelectedWhereItLands)
{
    open(Postcard);
    LayerListModel& model = editor->layerModel();
    QTableView* table = editor->layout().layersTable;
    // The table shows layers from the top down; row 3 is the dragged layer, selected so the
    // inspector shows it.
    const Pointer dragged = model.layerForRow(3);
    table->selectRow(3);
    ASSERT_TRUE(waitUntil([&] { return editor->inspector().layer() == dragged; }));
    // mimeData returns a new object the caller owns, held here so it is deleted after the drop.
    const std::unique_ptr<QMimeData> data(model.mimeData(table->selectionModel()->selectedIndexes()));
    // Dropping at row 0, column 0 with no parent moves the layer to the top of the list.
    ASSERT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, 0, 0, {}));
    ASSERT_TRUE(waitUntil([&] { return model.layerForRow(0) == dragged; }));
    // Renders and queued selection updates finish before the selection is checked in all three
    // places.
    waitForRenders();
    processMainQueue();
    EXPECT_EQ(editor->templateObject()->layersSelected(), KOVA_Template::List{dragged});
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().row(), 0);
    EXPECT_EQ(editor->inspector().layer(), dragged);
}

// The layers list names a text layer by its text: an edit in the inspector shows there at
// once.
TEST_F(KOVA_TemplateEditorTest, TheLayersListShowsAnInspectorTextEditAtOnce)
{
    open(Postcard);
    const Pointer text = editor->templateObject()->layers().at(3);
    editor->canvasEdits().registerUndoSelectLayers({text}, false, QString(), {});
    ASSERT_TRUE(waitUntil([&] { return editor->inspector().layer() == text; }));
    LayerListModel& model = editor->layerModel();
    const int row = model.rowForLayer(text);
    // Records dataChanged signals from the layers model while the text is set.
    QSignalSpy shown(&model, &QAbstractItemModel::dataChanged);
    editor->inspector().setValue(KOVA_LayerInspector::Key::stringValue, QStringLiteral("Back on Tuesday"));
    // One signal, whose first and last index are both the layer's own row, so only that row is
    // redrawn.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().at(0).value<QModelIndex>().row(), row);
    EXPECT_EQ(shown.first().at(1).value<QModelIndex>().row(), row);
    // The type column of a text layer shows its text.
    EXPECT_EQ(model.index(row, DocumentListModel::typeColumn).data().toString(), QStringLiteral("Back on Tuesday"));
}

// Text typed in the inspector and ended by a click on empty canvas is an undo step of its
// own, under the deselection the click made.
TEST_F(KOVA_TemplateEditorTest, TextEndedByAClickOnTheCanvasIsItsOwnUndoStep)
{
    open(Postcard);
    const Pointer text = editor->templateObject()->layers().at(3);
    editor->canvasEdits().registerUndoSelectLayers({text}, false, QString(), {});
    ASSERT_TRUE(waitUntil([&] { return editor->inspector().layer() == text; }));
    waitForRenders();
    processMainQueue();
    auto* panels = qobject_cast<KOVA_LayerViewController*>(editor->layout().inspectorSlot);
    ASSERT_TRUE(panels);
    InspectorTextField* field = panels->textboxCellView()->textField();
    // Focus only moves when the window is active, and the click on the canvas has to take focus
    // from the field.
    QApplication::setActiveWindow(editor);
    field->setFocus();
    field->setPlainText(QStringLiteral("Back on Tuesday"));
    KOVA_TemplateEditorView& canvas = editor->canvas();
    // Right of the rotated picture, above the ribbon: no layer there.
    const QPointF empty = canvas.translateTemplate() + QPointF(1770, 720) / canvas.scaleTemplate();
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, empty.toPoint());
    ASSERT_TRUE(waitUntil([&] { return editor->inspector().layer() == nullptr; }));
    processMainQueue();
    EXPECT_EQ(text->stringValue(), QStringLiteral("Back on Tuesday"));
    // The top undo step is the deselection made by the click.
    EXPECT_EQ(editor->undo()->undoActionName(), QStringLiteral("Deselect Layer"));
    editor->undo()->undo();
    // Under it lies the typed text as its own Change Text step, so undoing the deselection keeps
    // the text.
    EXPECT_EQ(editor->undo()->undoActionName(), QStringLiteral("Change Text"));
    EXPECT_EQ(text->stringValue(), QStringLiteral("Back on Tuesday"));
}

// With a text layer selected, at the editor's default and smallest sizes, every control
// the inspector shows lies across inside the table's viewport (none past its right edge,
// none under its vertical scroll bar) and down inside its panel's row, which the table
// scrolls to; the text field wraps its lines inside what shows of it. A collapsed panel
// shows its switch. The picture at the default size shows the text and the right edges
// of the font rows' fields.
TEST_F(KOVA_TemplateEditorTest, EveryInspectorControlIsInsideTheVisibleAreaAtTheDefaultAndSmallestSizes)
{
    open(Postcard);
    const Pointer text = editor->templateObject()->layers().at(3);
    editor->canvasEdits().registerUndoSelectLayers({text}, false, QString(), {});
    ASSERT_TRUE(waitUntil([&] { return editor->inspector().layer() == text; }));
    // A long text, so the field has to wrap it over several lines.
    editor->inspector().setValue(KOVA_LayerInspector::Key::stringValue,
                                 QStringLiteral("Greetings from the harbour, where the boats come in every "
                                                "morning and the gulls wait on every post"));
    auto* panels = qobject_cast<KOVA_LayerViewController*>(editor->layout().inspectorSlot);
    ASSERT_TRUE(panels);
    QTableWidget* table = panels->tableView();
    // The smallest size comes from the window's minimum size, which must not be empty.
    const QSize smallest = editor->minimumSize();
    ASSERT_FALSE(smallest.isEmpty());
    const std::pair<const char*, QSize> sizes[] = {{"default", KOVA_TemplateEditor::defaultSize},
                                                   {"smallest", smallest}};
    for (const auto& [name, size] : sizes) {
        SCOPED_TRACE(name);
        // The window must take the exact size, or the checks below would measure another layout.
        editor->resize(size);
        ASSERT_EQ(editor->size(), size);
        // The text panel measures its wrapped text again for its new width.
        ASSERT_TRUE(waitUntil([&] { return table->rowHeight(0) == panels->viewForRow(0)->height(); }));
        const QRect viewport = table->viewport()->rect();
        // When the vertical scroll bar shows, the viewport must not overlap it.
        if (const QScrollBar* bar = table->verticalScrollBar(); bar->isVisible())
            EXPECT_FALSE(table->viewport()->geometry().intersects(
                QRect(bar->mapTo(table, QPoint()), bar->size())));
        for (int row = 0; row < table->rowCount(); ++row) {
            const QString panel = panels->identifierForRow(row);
            QWidget* holder = table->cellWidget(row, 0);
            // A row counts as collapsed when its height equals the collapsed row height.
            const bool collapsed = table->rowHeight(row) == int(KOVA_LayerViewController::collapsedRowHeight());
            for (QWidget* control : panels->viewForRow(row)->findChildren<QWidget*>()) {
                // Controls hidden inside their row are skipped, and in a collapsed row so is
                // everything but a control whose object name ends with Enabled, the switch.
                if (!control->isVisibleTo(holder) || (collapsed && !control->objectName().endsWith(u"Enabled")))
                    continue;
                const QString what = panel + QLatin1Char(' ') + control->metaObject()->className();
                // Across is measured in viewport coordinates, down in the row holder's
                // coordinates.
                const QRect across(control->mapTo(table->viewport(), QPoint()), control->size());
                EXPECT_GE(across.left(), viewport.left()) << what.toStdString();
                EXPECT_LE(across.right(), viewport.right()) << what.toStdString() << " " << across.right();
                const QRect down(control->mapTo(holder, QPoint()), control->size());
                EXPECT_TRUE(holder->rect().contains(down)) << what.toStdString();
            }
        }
        InspectorTextField* field = panels->textboxCellView()->textField();
        // No horizontal scrolling, and the document no wider than the viewport, means the text
        // wraps inside what shows of the field.
        EXPECT_EQ(field->horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(field->document()->size().width(), field->viewport()->width());

        // Only the default size is pictured and probed.
        if (size != KOVA_TemplateEditor::defaultSize)
            continue;
        QDir().mkpath(QStringLiteral(KOVA_SCREENSHOT_FOLDER));
        // The grab is in device pixels, so each point in widget coordinates is multiplied by the
        // ratio before a pixel is read.
        const QImage grab = panels->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(grab.save(QStringLiteral(KOVA_SCREENSHOT_FOLDER "/editor-inspector-text-layer.png")));
        const qreal ratio = grab.devicePixelRatio();
        const QRect shownField(field->viewport()->mapTo(panels, QPoint()), field->viewport()->size());
        // Counts pixels with gray below 100 inside the field's viewport; more than 100 of them
        // means text was drawn there.
        int ink = 0;
        for (int y = shownField.top(); y <= shownField.bottom(); ++y)
            for (int x = shownField.left(); x <= shownField.right(); ++x)
                ink += qGray(grab.pixel(QPoint(x, y) * ratio)) < 100 ? 1 : 0;
        EXPECT_GT(ink, 100) << "the text is drawn";
        // The background is read 2 pixels in from the panel's top right corner.
        const QColor background = grab.pixelColor(QPoint(panels->width() - 2, 2) * ratio);
        QWidget* fontRows = panels->viewForRow(0);
        // For each combo box and spin box in the first row, the middle of its right edge must not
        // match the background within 12.
        for (QWidget* field : fontRows->findChildren<QWidget*>()) {
            if (!qobject_cast<QComboBox*>(field) && !qobject_cast<QAbstractSpinBox*>(field))
                continue;
            const QRect shown(field->mapTo(panels, QPoint()), field->size());
            const QPoint edge(shown.right(), shown.center().y());
            ASSERT_TRUE(grab.rect().contains(edge * ratio));
            EXPECT_FALSE(kova::test::near(grab.pixelColor(edge * ratio), background, 12))
                << field->metaObject()->className() << " its right edge is drawn";
        }
    }
}

// A file that gives no template is listed, but choosing it says why it cannot be opened
// and opens no empty canvas that a save would write over it: the open template stays.
TEST_F(KOVA_TemplateEditorTest, AnUnreadableTemplateSaysWhyAndIsNeitherOpenedNorWritten)
{
    open(Postcard);
    // An unsaved edit, so that switching away would normally ask.
    edit();
    const QString unreadable = templatePath(QStringLiteral("Unreadable.xml"));
    // Bytes that give no template.
    const QByteArray garbage("\x89PNG\r\n\x1a\n <<&&>> no template here");
    ASSERT_TRUE(kova::test::writeFile(unreadable, garbage));
    // The file is listed anyway, as a fourth template.
    ASSERT_TRUE(waitUntil([&] { return editor->templates().size() == 4; }));
    const int row = editor->lists().templates().rowForPath(unreadable);
    editor->layout().templatesTable->selectRow(row);
    QMessageBox* alert = nullptr;
    // Choosing it shows an alert giving the reason instead of the save sheet.
    ASSERT_TRUE(waitUntil([&] { return (alert = shownAlert()); }));
    EXPECT_EQ(alert->text(), QStringLiteral("The template \"Unreadable\" cannot be opened."));
    EXPECT_FALSE(alert->informativeText().isEmpty());
    EXPECT_EQ(editor->saveSheet(), nullptr);
    // The Postcard stays open and its row stays selected.
    EXPECT_EQ(editor->templateObject()->documentURL().toLocalFile(), pathOfRow(Postcard));
    EXPECT_EQ(editor->layout().templatesTable->selectionModel()->selectedRows().first().row(), Postcard);
    // After the alert is dismissed, Save writes the Postcard, and the unreadable file keeps its
    // bytes.
    alert->buttons().first()->click();
    processMainQueue();
    editor->saveDocument();
    EXPECT_FALSE(editor->isWindowModified());
    EXPECT_EQ(kova::test::readFile(unreadable), garbage);
}

// A template file with the damage the repairing read mends opens and can be edited, and
// the window says that it was repaired and that a save writes the repaired form over it,
// which Save does at once; what reading left out is counted, and a save that would lose
// it asks first, also one as its own file. A file that reads strictly opens without a word.
TEST_F(KOVA_TemplateEditorTest, ARepairedTemplateOpensSayingASaveWritesTheRepairedForm)
{
    // Builds a one-layer textbox template around the given text; each case supplies the end of the
    // layer element and its fault.
    const auto templateWith = [](const char* layer) {
        return QByteArray("<data type=\"KOVA_Template\" version=\"1.0\"><layout size=\"{600, 400}\">"
                          "<layer type=\"textbox\" frame=\"{{10, 10}, {200, 100}}\" zindex=\"100\">")
            + layer + "</layout></data>";
    };
    // The Unclosed, Ampersand and Mistyped cases leave nothing unread; LeftUnread puts a font
    // element inside the string that reading leaves out, counted as one element.
    const struct {
        const char* name;
        QByteArray text;
        const char* unread; // what the alert says reading left out
    } faults[] = {
        {"Unclosed", templateWith("<string>Left open</string>"), nullptr},
        {"Ampersand", templateWith("<string>Smith & Sons</string></layer>"), nullptr},
        {"Mistyped", templateWith("<string>Typo</strnig></layer>"), nullptr},
        {"LeftUnread", templateWith("<string>Open<font size=\"40\">Serif</font></layer>"),
         "1 element of the file could not be read"},
    };
    // Waits for the question, clicks the button with the given text and lets the editor act; only
    // the LeftUnread case reaches it, which the expected text assumes.
    const auto answer = [&](const QString& button) {
        QMessageBox* question = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (question = shownAlert()); }));
        EXPECT_EQ(question->text(), QStringLiteral("Write the template \"LeftUnread\" over its file?"));
        for (QAbstractButton* choice : question->buttons()) {
            if (choice->text() == button)
                choice->click();
        }
        processMainQueue();
    };
    // Grows by one per written file, so each wait expects exactly one more listed template.
    qsizetype listed = editor->templates().size();
    for (const auto& fault : faults) {
        const QString name = QString::fromLatin1(fault.name);
        const QString path = templatePath(name + QStringLiteral(".xml"));
        ASSERT_TRUE(kova::test::writeFile(path, fault.text));
        ASSERT_TRUE(waitUntil([&] { return editor->templates().size() == listed + 1; })) << fault.name;
        ++listed;
        // Captures standard error while the file opens, to find the logged repair line.
        testing::internal::CaptureStderr();
        editor->layout().templatesTable->selectRow(editor->lists().templates().rowForPath(path));
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (alert = shownAlert()); })) << fault.name;
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(editor->templateObject()->documentURL().toLocalFile(), path);
        // The alert names the template and its path and says that a save writes the repaired form.
        EXPECT_EQ(alert->text(), QStringLiteral("The template \"%1\" was repaired on reading.").arg(name));
        EXPECT_TRUE(alert->informativeText().contains(path)) << alert->informativeText().toStdString();
        EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("writes the repaired form")));
        // The count of unread elements is mentioned only for the case that has one; the others
        // must not contain "could not be read".
        EXPECT_EQ(alert->informativeText().contains(QLatin1String(fault.unread ? fault.unread : "could not be read")),
                  bool(fault.unread)) << alert->informativeText().toStdString();
        EXPECT_NE(log.find(QStringLiteral("opened %1 repaired on reading: ").arg(path).toStdString()), std::string::npos)
            << log;
        // Save is enabled with no edit, because the file differs from the repaired form.
        alert->buttons().first()->click();
        processMainQueue();
        EXPECT_TRUE(editor->actions().save.isEnabled()) << fault.name;
        editor->saveDocument();
        // A save that would lose the unread element asks first; Cancel leaves the file as written.
        if (fault.unread) {
            answer(QStringLiteral("Cancel"));
            // Saved as its own file, it asks as a save does.
            editor->saveDocumentAs();
            answerSavePanel(path);
            answer(QStringLiteral("Cancel"));
            EXPECT_EQ(kova::test::readFile(path), fault.text);
            editor->saveDocument();
            // Write Over saves it, and the window is no longer modified.
            answer(QStringLiteral("Write Over"));
        }
        EXPECT_FALSE(editor->isWindowModified()) << fault.name;
        // The written file now parses with PreserveAll.
        EXPECT_TRUE(platform::XmlDocument::parse(kova::test::readFile(path), platform::XmlDocument::PreserveAll))
            << fault.name;
    }
    // Once saved, neither a strict file nor the saved one is said to be repaired.
    const auto rowOf = [&](const char* file) { return int(editor->lists().templates().rowForPath(templatePath(QString::fromLatin1(file)))); };
    // A strict file opens with no alert, and so does a repaired file once it has been saved.
    open(rowOf("Postcard.xml"));
    processMainQueue();
    EXPECT_EQ(shownAlert(), nullptr);
    open(rowOf("Mistyped.xml"));
    processMainQueue();
    EXPECT_EQ(shownAlert(), nullptr);
}

// The editor after an edit is saved and the editor opened anew: the postcard read back
// shows its white page and the photo where it was moved (10 to the right, its dark border
// now at x 30 to 36, the page left of it).
TEST_F(KOVA_TemplateEditorTest, ScreenshotAfterASaveAndReopen)
{
    editor->resize(1100, 700);
    open(Postcard);
    edit();
    editor->saveDocument();
    ASSERT_FALSE(editor->isWindowModified());
    waitForRenders();
    // Closed without a handler; the new editor opens the last loaded template, the saved Postcard.
    editor->setClosedHandler({});
    editor->closeTemplateEditor();
    waitUntilDeleted();
    editor = new KOVA_TemplateEditor;
    editor->resize(1100, 700);
    editor->showWindow();
    // Waits for a template, a finished preview image and no render in progress before grabbing.
    ASSERT_TRUE(waitUntil([&] { return editor->templateObject() && !editor->canvas().imagePreview().isNull()
                                       && !editor->canvas().isRenderingPreview(); }));
    EXPECT_EQ(editor->templateObject()->documentURL().toLocalFile(), templatePath(QStringLiteral("Postcard.xml")));
    QDir().mkpath(QStringLiteral(KOVA_SCREENSHOT_FOLDER));
    EXPECT_TRUE(editor->grab().toImage().save(QStringLiteral(KOVA_SCREENSHOT_FOLDER "/editor-postcard-reopened.png")));
    const QImage canvas = editor->canvas().grab().toImage();
    // Maps template coordinates to canvas pixels, including the device pixel ratio.
    const auto at = [&](double x, double y) {
        const QPointF point = editor->canvas().translateTemplate() + QPointF(x, y) / editor->canvas().scaleTemplate();
        return canvas.pixelColor((point * canvas.devicePixelRatio()).toPoint());
    };
    // Page white at two points, and the photo's border color within 24 at the third.
    EXPECT_TRUE(kova::test::near(at(15, 15), Qt::white, 12)) << at(15, 15).name().toStdString();
    EXPECT_TRUE(kova::test::near(at(63, 300), Qt::white, 12)) << at(63, 300).name().toStdString();
    EXPECT_TRUE(kova::test::near(at(79, 300), QColor(0x20, 0x30, 0x40), 24)) << at(79, 300).name().toStdString();
}

// The example postcard before and after a layer is selected: each layer shows what the
// whole template's preview shows of it, its pictures and graphics found from the
// template's file; only the selected layer's marks differ.
TEST_F(KOVA_TemplateEditorTest, Screenshots)
{
    editor->resize(1100, 700);
    open(Postcard);
    ASSERT_TRUE(waitUntil([&] { return !editor->canvas().imagePreview().isNull() && !editor->canvas().isRenderingPreview(); }));
    QDir().mkpath(QStringLiteral(KOVA_SCREENSHOT_FOLDER));
    KOVA_TemplateEditorView& canvas = editor->canvas();
    // Saves a picture of the whole editor and returns one of the canvas alone for comparison.
    const auto grab = [&](const QString& name) {
        EXPECT_TRUE(editor->grab().toImage().save(QStringLiteral(KOVA_SCREENSHOT_FOLDER "/editor-%1.png").arg(name)));
        return canvas.grab().toImage();
    };
    // Maps a rectangle in template coordinates to view coordinates, as the canvas does.
    const auto inView = [&](const QRectF& rect) {
        return QRectF(canvas.translateTemplate() + rect.topLeft() / canvas.scaleTemplate(),
                      rect.size() / canvas.scaleTemplate());
    };
    const QImage whole = grab(QStringLiteral("postcard"));
    const Pointer text = editor->templateObject()->layers().at(3);
    // The table lists the top layer first, so template layer 3 of six sits in row 6 - 1 - 3 = 2.
    editor->layout().layersTable->selectRow(editor->layerModel().rowCount() - 1 - 3);
    // With a selection the canvas drops its preview image, so a null preview means the layers are
    // drawn one by one.
    ASSERT_TRUE(waitUntil([&] {
        return editor->templateObject()->layersSelected() == KOVA_Template::List{text} &&
               !canvas.isRenderingPreview() && canvas.imagePreview().isNull();
    }));
    const QImage selected = grab(QStringLiteral("postcard-selection"));

    // The selected layer's frame in view coordinates, grown by 3 pixels on each side, holds the
    // selection marks and is left out of the comparison.
    const QRect marks = inView(text->frame()).toAlignedRect().adjusted(-3, -3, 3, 3);
    // Drawn layer by layer at the view's scale, an edge may fall a fraction of a pixel
    // apart from the scaled-down preview's: a pixel matches a blend of the selected
    // picture's pixels within a pixel of it.
    const auto shownNearby = [&](int x, int y) {
        const QColor shown = whole.pixelColor(x, y);
        // Per channel, the lowest and highest values of the 3 by 3 neighbourhood in the selected
        // picture; neighbours past the image edge are skipped.
        int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (!selected.valid(x + dx, y + dy))
                    continue;
                const QColor near = selected.pixelColor(x + dx, y + dy);
                const int channels[3] = {near.red(), near.green(), near.blue()};
                for (int c = 0; c < 3; ++c) {
                    low[c] = std::min(low[c], channels[c]);
                    high[c] = std::max(high[c], channels[c]);
                }
            }
        }
        const int wanted[3] = {shown.red(), shown.green(), shown.blue()};
        // A pixel passes when each channel lies within 24 of that range; with red neighbours from
        // 100 to 140, 90 passes and 70 fails.
        for (int c = 0; c < 3; ++c) {
            if (wanted[c] < low[c] - 24 || wanted[c] > high[c] + 24)
                return false;
        }
        return true;
    };
    int differing = 0;
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
            if (!marks.contains(x, y) && !shownNearby(x, y))
                ++differing;
        }
    }
    // Outside the marks, every pixel of the unselected picture matches.
    EXPECT_EQ(differing, 0);
    const struct {
        const char* name;
        QPointF inTemplate;
        QColor expected;
    } probes[] = {
        {"the ribbon graphic", {900, 846}, QColor(32, 96, 192)},
        {"the harbour photo's sea", {420, 510}, QColor(20, 60, 90)},
    };
    for (const auto& probe : probes) {
        // Each probe is read at the same point in both pictures, within 40 of its expected color.
        const QPoint at = inView({probe.inTemplate, QSizeF()}).topLeft().toPoint();
        for (const QImage& image : {whole, selected})
            EXPECT_TRUE(kova::test::near(image.pixelColor(at), probe.expected, 40)) << probe.name;
    }
}

} // namespace

namespace {

TEST(TemplateEditorPresenterTest, ShowsOneEditorAndReleasesItWhenClosed)
{
    // With no window shown, a quit answers at once that it may go on.
    const auto presenter = TemplateEditorPresenter::create();
    int closedByUser = 0;
    presenter->setClosedHandler([&] { ++closedByUser; });
    bool proceed = false;
    presenter->confirmQuit([&](bool answer) { proceed = answer; });
    EXPECT_TRUE(proceed);

    QAction shared(QStringLiteral("Processor"));
    // A second show keeps the same window instead of making another one.
    presenter->show({&shared});
    QPointer<QWidget> window = presenter->window();
    ASSERT_NE(window, nullptr);
    presenter->show({&shared});
    EXPECT_EQ(presenter->window(), window);
    EXPECT_TRUE(window->isVisible());

    // Closed by the user with nothing unsaved: released, and the application told.
    window->close();
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }));
    EXPECT_EQ(presenter->window(), nullptr);
    EXPECT_EQ(closedByUser, 1);

    // Closed by the application: released without telling.
    presenter->show({&shared});
    window = presenter->window();
    // Closed through the presenter: the window is released, and the handler count stays at one.
    presenter->close();
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }));
    EXPECT_EQ(closedByUser, 1);
}

} // namespace
