/*
 * Runs the template editor window: a folder listing of templates, the open template's canvas, its
 * layers table and inspector, and the menus' commands. Choosing another template first passes
 * verifyShouldCloseCurrentTemplate, which commits the inspector's edit and then drops, saves or
 * asks about unsaved changes as the policy says. Only then does loadTemplate swap in the template
 * and its undo manager. m_template and m_undo are written, and the layer list read, on the shared
 * synchronized queue, while widgets change on the main thread. Each load or save records the
 * file's generation in m_documents, so a later folder listing keeps the open, possibly edited,
 * object for an unchanged file.
 */
#include "editor/window/KOVA_TemplateEditor.h"

#include "core/foundation/KOVA_Constants.h"
#include "core/foundation/ZORVAK_Extras_NSURL.h"
#include "core/image/ZORVAK_ImageWriter.h"
#include "core/observation/OBKVONotificationCenter.h"
#include "editor/canvas/KOVA_TemplateEditorView.h"
#include "editor/documents/SavePanel.h"
#include "editor/documents/TemplateEditorQueue.h"
#include "editor/documents/TemplateSaveSheet.h"
#include "editor/documents/UnsavedChangesPolicy.h"
#include "editor/inspector/KOVA_LayerViewController.h"
#include "editor/window/LayerTableView.h"
#include "editor/window/TemplateEditorMenus.h"
#include "core/ui/ApplicationMenu.h"
#include "core/ui/Beeper.h"
#include "core/ui/FileManagerReveal.h"
#include "core/ui/ZORVAK_NSObjectOpenSave.h"
#include "platform/Log.h"
#include "platform/files/Trash.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/UTType.h"
#include "platform/undo/UndoManager.h"
#include "template/KOVA_XML_Keys.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QTableView>

namespace {

std::shared_ptr<platform::UserDefaults> defaults()
{
    return platform::UserDefaults::standardUserDefaults();
}

QString pathOf(const KOVA_Template::Pointer& templateObject)
{
    // Empty for a null template or one whose URL is not a local file.
    return templateObject ? templateObject->documentURL().toLocalFile() : QString();
}

// "1 element", "3 elements".
QString elementsText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 element") : QStringLiteral("%1 elements").arg(count);
}

// Whether `url` names the template's own file.
bool isFileOf(const KOVA_Template::Pointer& templateObject, const QUrl& url)
{
    // cleanPath lets paths differing only by "." or ".." parts or doubled separators count as the
    // same file.
    return url.isLocalFile() && QDir::cleanPath(url.toLocalFile()) == QDir::cleanPath(pathOf(templateObject));
}

const SavePanel::Options& templatePanelOptions()
{
    // Built once; callers copy it and set the folder, which is read from the defaults at each use.
    static const SavePanel::Options options{QStringLiteral("New Template"), QString(), QStringLiteral("xml"),
                                            QStringLiteral("XML template (*.xml)")};
    return options;
}

} // namespace

ZORVAK_Dispatch::Queue KOVA_TemplateEditor::sharedSynchronizedQueue()
{
    return TemplateEditorQueue::sharedSynchronizedQueue();
}

KOVA_TemplateEditor::KOVA_TemplateEditor(QWidget* parent)
    : QMainWindow(parent)
    , m_layout(*this)
    , m_canvasEdits(*m_layout.canvas)
    , m_layerCommands(m_canvasEdits, [this] { reloadLayers(); })
    , m_layerEditCommands(m_canvasEdits)
    , m_inspector(m_layerEditCommands)
{
    // The listing is connected before its folder is set, so the first listing reaches
    // templatesListed.
    connectLists();
    m_lists.changeInputFilePath(templatesFolder());
    m_lists.monitorPackagesFolder();
    setObjectName(QStringLiteral("KOVA_TemplateEditor"));
    setWindowTitle(QStringLiteral("Template Editor[*]"));
    resize(defaultSize);
    connectTables();
    connectActions();
    installInspector();
    TemplateEditorMenus::install(*this, m_actions, m_layout);
    m_layout.restoreState();
    // setChecked emits toggled, already connected to setShowsLayerFrames, only when the state
    // changes. The canvas is therefore set explicitly on the next line as well.
    m_actions.showLayerOutlines.setChecked(defaults()->boolForKey(showLayerOutlinesKey));
    canvas().setShowsLayerFrames(m_actions.showLayerOutlines.isChecked());
    canvas().kvoCustomTemplateSelection(true);
    // Needed so the canvas emits customContextMenuRequested, which connectTables turned into the
    // canvas menu.
    canvas().setContextMenuPolicy(Qt::CustomContextMenu);
    updateActions();
}

KOVA_TemplateEditor::~KOVA_TemplateEditor()
{
    *m_self = nullptr;
    m_lists.stop();
    if (m_unsavedObservation)
        OBKVONotificationCenter::defaultCenter().removeObservation(m_unsavedObservation);
}

// ---- Showing and closing ----

void KOVA_TemplateEditor::showWindow()
{
    show();
    raise();
    activateWindow();
    defaults()->setBool(true, visibilityKey);
}

void KOVA_TemplateEditor::closeTemplateEditor()
{
    // A second call while closing does nothing. The window hides at once and deletes itself once
    // control returns to the event loop.
    if (m_closing)
        return;
    m_closing = true;
    defaults()->setBool(false, visibilityKey);
    m_layout.saveState();
    m_lists.stop();
    hide();
    if (m_closedHandler)
        m_closedHandler();
    deleteLater();
}

void KOVA_TemplateEditor::closeEvent(QCloseEvent* event)
{
    // After confirmQuit's question was answered yes, the close goes through without asking again.
    if (m_quitConfirmed) {
        m_lists.stop();
        event->accept();
        return;
    }
    // The close itself is always refused. On a yes, closeTemplateEditor hides and deletes the
    // window later; the QPointer catches a window deleted while the question was open.
    event->ignore();
    if (m_closing)
        return;
    verifyShouldCloseCurrentTemplate([editor = QPointer(this)](bool proceed, const QUrl&) {
        if (editor && proceed)
            editor->closeTemplateEditor();
    });
}

void KOVA_TemplateEditor::confirmQuit(std::function<void(bool proceed)> completion)
{
    verifyShouldCloseCurrentTemplate(
        [editor = QPointer(this), completion = std::move(completion)](bool proceed, const QUrl&) {
            if (editor)
                editor->m_quitConfirmed = proceed;
            // The application ends with the window open: its arrangement is kept now.
            if (editor && proceed)
                editor->m_layout.saveState();
            // The completion runs even when the window has gone meanwhile.
            completion(proceed);
        });
}

void KOVA_TemplateEditor::addSharedActions(const QList<QAction*>& sharedActions)
{
    ApplicationMenu::addTo(menuBar(), sharedActions);
}

// ---- Loading ----

KOVA_TemplateEditor::UndoPointer KOVA_TemplateEditor::windowWillReturnUndoManager() const
{
    platform::Log::log(QStringLiteral("-[KOVA_TemplateEditor windowWillReturnUndoManager:] %1")
                           .arg(m_undo ? QStringLiteral("undo manager") : QStringLiteral("(null)")));
    // Without an open template, each call returns a new, empty undo manager.
    return m_undo ? m_undo : std::make_shared<platform::UndoManager>();
}

void KOVA_TemplateEditor::loadTemplate(const Pointer& templateObject, const QByteArray& generation)
{
    // Choosing the template already open does nothing, so its undo history and selection stay.
    if (templateObject == m_template)
        return;
    const UndoPointer undo = m_documents.undoManagerForLoading(templateObject);
    // The generation is recorded under the file's path. templatesListed compares it with the
    // listed file's generation to decide whether to keep this object.
    if (templateObject)
        m_documents.setGeneration(pathOf(templateObject), generation);
    // Only the editor's own state changes on the shared queue; widgets follow on main.
    ZORVAK_Dispatch::performSyncOnQueue(sharedSynchronizedQueue(), [&] {
        m_template = templateObject;
        m_undo = undo;
    });
    if (templateObject)
        defaults()->setURL(templateObject->documentURL(), lastLoadedKey);
    m_canvasEdits.setUndoManager(undo);
    m_canvasEdits.setTemplateObject(templateObject);
    if (!templateObject)
        canvas().setImagePreview({});
    if (undo)
        connect(undo.get(), &platform::UndoManager::changed, this, &KOVA_TemplateEditor::updateActions,
                Qt::UniqueConnection);
    observeUnsavedChanges();
    reloadLayers();
    // reloadLayers has just named the last selected layer for the inspector. This clears it, so a
    // freshly loaded template starts with an empty inspector.
    emit inspectedLayerChanged(nullptr);
    emit templateChanged(templateObject);
    updateDocumentState();
    // The operator is told after loading, once the repaired template is on screen.
    if (const auto repair = templateObject ? templateObject->repairedReason() : std::nullopt)
        tellRepaired(templateObject, *repair);
}

void KOVA_TemplateEditor::selectTemplateAtIndex(int index)
{
    // An index outside the list gives an empty entry and no check. Loading that entry then closes
    // the open template.
    if (const Pointer chosen = m_templates.value(index).templateObject) {
        if (const auto reason = chosen->unreadableReason()) {
            refuseUnreadable(chosen, *reason);
            return;
        }
    }
    verifyShouldCloseCurrentTemplate([editor = QPointer(this), index](bool proceed, const QUrl&) {
        if (!editor)
            return;
        if (!proceed) {
            // The table's selection has already moved to the refused row, so it is put back on the
            // open template.
            editor->keepOpenTemplate();
            return;
        }
        // The entry is read again after the answer, because a folder listing can replace the list
        // while the question is open.
        const TemplateEntry entry = editor->m_templates.value(index);
        editor->loadTemplate(entry.templateObject, entry.generation);
    });
}

// A file that gave no template is not opened (an empty canvas saved over it would
// replace it): the operator is told why, and the open template stays.
void KOVA_TemplateEditor::refuseUnreadable(const Pointer& unreadable, const platform::Error& reason)
{
    const QString name = QFileInfo(pathOf(unreadable)).completeBaseName();
    platform::Log::log(QStringLiteral("-[KOVA_TemplateEditor selectTemplateAtIndex:] cannot open %1: %2")
                           .arg(pathOf(unreadable), reason.description()));
    alertInWindow(QStringLiteral("The template \"%1\" cannot be opened.").arg(name), reason.message);
    // With a template open, the selection goes back to its row. Without one, the selection is
    // cleared silently, so no selectionChanged calls selectTemplateAtIndex again.
    if (m_template) {
        keepOpenTemplate();
        return;
    }
    const QSignalBlocker silent(m_layout.templatesTable->selectionModel());
    m_layout.templatesTable->selectionModel()->clearSelection();
}

// A file that read only once repaired opens as repaired; the operator is told, since a
// save writes that form over the file, and how much of the file it left unread.
void KOVA_TemplateEditor::tellRepaired(const Pointer& repaired, const platform::Error& reason)
{
    const QString name = QFileInfo(pathOf(repaired)).completeBaseName();
    const qsizetype unread = repaired->repairedUnreadElements();
    const QString unreadLog = unread ? QStringLiteral(" (%1 left unread)").arg(elementsText(unread)) : QString();
    platform::Log::log(QStringLiteral("-[KOVA_TemplateEditor selectTemplateAtIndex:] opened %1 repaired on reading: %2%3")
                           .arg(pathOf(repaired), reason.description(), unreadLog));
    const QString saving = unread ? QStringLiteral("%1 of the file could not be read. Saving it writes the repaired "
                                                   "form over the file without them, after asking.")
                                        .arg(elementsText(unread))
                                  : QStringLiteral("Saving it writes the repaired form over the file.");
    alertInWindow(QStringLiteral("The template \"%1\" was repaired on reading.").arg(name),
                  QStringLiteral("%1\n\n%2").arg(reason.message, saving));
}

// Writing a repaired template over its file loses what reading left unread of it: the
// operator is asked first. Anything else goes ahead at once.
void KOVA_TemplateEditor::confirmWritingOver(const QUrl& target, const std::function<void(bool proceed)>& reply)
{
    const qsizetype unread = m_template ? m_template->repairedUnreadElements() : 0;
    // Nothing is asked when nothing was left unread, or when the target is another file, as in a
    // Save As elsewhere.
    if (!unread || !isFileOf(m_template, target)) {
        reply(true);
        return;
    }
    const QString name = QFileInfo(pathOf(m_template)).completeBaseName();
    const QVariantMap options{
        {QStringLiteral("messageText"), QStringLiteral("Write the template \"%1\" over its file?").arg(name)},
        {QStringLiteral("informativeText"),
         QStringLiteral("%1 of the file could not be read and will be lost.").arg(elementsText(unread))},
        {QStringLiteral("buttonTitles"), QStringList{QStringLiteral("Cancel"), QStringLiteral("Write Over")}},
        {QStringLiteral("window"), QVariant::fromValue<QWidget*>(this)},
    };
    const QString path = pathOf(m_template);
    ZORVAK_NSObjectOpenSave::alertPanelWithOptions(options, [reply, path](QMessageBox*, int answer) {
        // The buttons are Cancel and Write Over, so only the second button's return value goes
        // ahead.
        const bool proceed = answer == ZORVAK_NSObjectOpenSave::kFirstButtonReturn + 1;
        if (!proceed)
            platform::Log::log(QStringLiteral("-[KOVA_TemplateEditor saveDocument:] %1 not written over: "
                                              "it holds elements the template left unread").arg(path));
        reply(proceed);
    }, this);
}

// An alert on this window that the operator dismisses; nothing waits for it.
void KOVA_TemplateEditor::alertInWindow(const QString& message, const QString& details)
{
    const QVariantMap options{
        {QStringLiteral("messageText"), message},
        {QStringLiteral("informativeText"), details},
        {QStringLiteral("window"), QVariant::fromValue<QWidget*>(this)},
    };
    ZORVAK_NSObjectOpenSave::alertPanelWithOptions(options, {}, this);
}

void KOVA_TemplateEditor::keepOpenTemplate()
{
    const QString path = pathOf(m_template);
    // No template gives an empty path and row -1, so nothing happens.
    const qsizetype row = m_lists.templates().rowForPath(path);
    if (row < 0)
        return;
    TemplateEntry& entry = m_templates[row];
    // A listing may have put a freshly read object for the same file in this row. The open object
    // goes back in, and its generation is set to the listed one, so the next listing keeps it.
    if (entry.templateObject != m_template) {
        entry.templateObject = m_template;
        m_documents.setGeneration(path, entry.generation);
        setTemplates(m_templates);
    }
    selectTemplateRow(int(row));
}

// ---- The folder listing ----

void KOVA_TemplateEditor::connectLists()
{
    connect(&m_lists, &TemplateEditorLists::templatesListed, this, &KOVA_TemplateEditor::templatesListed);
}

void KOVA_TemplateEditor::templatesListed(QList<TemplateEntry> entries)
{
    const QString openPath = pathOf(m_template);
    for (TemplateEntry& entry : entries) {
        // The open object replaces the freshly read one only if the file still has the generation
        // recorded at load or save. A file changed from outside appears as the new object.
        if (m_template && entry.path() == openPath && entry.generation == m_documents.generation(openPath))
            entry.templateObject = m_template;
    }
    setTemplates(entries);
    const QUrl lastLoaded = defaults()->URLForKey(lastLoadedKey);
    const int row = m_lists.templates().rowForPath(lastLoaded.toLocalFile());
    // Nothing was remembered, or the remembered file is not in the folder.
    if (row < 0 || lastLoaded.isEmpty())
        return;
    // A last-loaded file that no longer reads is left for the operator to choose, who is
    // then told why it cannot be opened, rather than at every change of the folder.
    const Pointer last = m_templates.at(row).templateObject;
    if (last != m_template && last->unreadableReason())
        return;
    // Selected silently, then loaded through selectTemplateAtIndex, which first asks about unsaved
    // changes of the open template.
    selectTemplateRow(row);
    m_layout.templatesTable->scrollTo(m_lists.templates().index(row, 0));
    if (last != m_template)
        selectTemplateAtIndex(row);
}

void KOVA_TemplateEditor::setTemplates(const QList<TemplateEntry>& entries)
{
    m_templates = entries;
    QList<DocumentListModel::Entry> objects;
    for (const TemplateEntry& entry : entries)
        objects.append(entry.templateObject);
    // Replacing the model's entries can change the selection. Blocking its signals keeps that
    // change from loading a template.
    const QSignalBlocker silent(m_layout.templatesTable->selectionModel());
    m_lists.templates().setEntries(objects);
}

void KOVA_TemplateEditor::selectTemplateRow(int row)
{
    QItemSelectionModel* selection = m_layout.templatesTable->selectionModel();
    const QSignalBlocker silent(selection);
    selection->select(m_lists.templates().index(row, 0),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // With the selection model's signals blocked, the view is not told of the change and is
    // repainted by hand.
    m_layout.templatesTable->viewport()->update();
}

QString KOVA_TemplateEditor::templatesFolder() const
{
    return defaults()->stringForKey(key_kovaFolderTemplates);
}

// ---- Unsaved changes ----

void KOVA_TemplateEditor::verifyShouldCloseCurrentTemplate(Completion completion)
{
    // The inspector's field being edited is committed first, so its change counts as unsaved.
    m_inspector.commitEditing();
    if (!m_template || !m_template->hasUnsavedChanges()) {
        completion(true, {});
        return;
    }
    if (m_sheet) {
        // One question at a time: what arrives meanwhile is refused.
        completion(false, {});
        return;
    }
    // neverSave rereads the file and goes ahead. saveAlways saves, falling back to a save panel.
    // ask shows the sheet.
    switch (UnsavedChangesPolicy::current()) {
    case UnsavedChangesPolicy::neverSave:
        dropChanges();
        completion(true, {});
        return;
    case UnsavedChangesPolicy::saveAlways:
        saveOrSaveAs(completion);
        return;
    case UnsavedChangesPolicy::ask:
        askWithSheet(completion);
        return;
    }
}

void KOVA_TemplateEditor::saveOrSaveAs(const Completion& completion)
{
    saveChangesLogged([editor = QPointer(this), completion](const QUrl& url) {
        // An empty URL means nothing was written: failed, refused, or no file to write to. The
        // operator then chooses a file in the templates folder, and the completion goes ahead only
        // if that writes.
        if (!url.isEmpty() || !editor) {
            completion(!url.isEmpty(), url);
            return;
        }
        editor->saveTemplateToTemplatesFolder([completion](const QUrl& savedTo) {
            completion(!savedTo.isEmpty(), savedTo);
        });
    });
}

void KOVA_TemplateEditor::askWithSheet(const Completion& completion)
{
    m_sheet = new TemplateSaveSheet(QFileInfo(pathOf(m_template)).completeBaseName(), this);
    connect(m_sheet, &TemplateSaveSheet::answered, this, [this, completion](int answer) {
        // Unlike saveAlways, a save from the sheet does not fall back to a save panel. A failed
        // save keeps the template open.
        if (answer == UnsavedChangesPolicy::cancel) {
            completion(false, {});
        } else if (answer == UnsavedChangesPolicy::save) {
            saveChangesLogged([completion](const QUrl& url) { completion(!url.isEmpty(), url); });
        } else {
            dropChanges();
            completion(true, {});
        }
    });
    m_sheet->open();
}

void KOVA_TemplateEditor::dropChanges()
{
    const QString path = pathOf(m_template);
    const qsizetype row = m_lists.templates().rowForPath(path);
    // A template whose file is not listed, or no longer reads, keeps its changes in memory.
    if (row < 0)
        return;
    const TemplateEntry reread = TemplateFolderScan::read(path);
    if (!reread.templateObject)
        return;
    // The listed entry gets the file as it is on disk, and m_documents forgets the path's state.
    // The edited object stays m_template until another template is loaded.
    m_templates[row] = reread;
    m_documents.forget(path);
    setTemplates(m_templates);
}

// ---- Saving ----

void KOVA_TemplateEditor::saveChangesLogged(const UrlReply& reply)
{
    m_inspector.commitEditing();
    // The template is captured, so a save that ends after another template was loaded is still
    // noted against the right one.
    const Pointer templateObject = m_template;
    if (!templateObject) {
        reply({});
        return;
    }
    confirmWritingOver(templateObject->documentURL(), [editor = QPointer(this), templateObject, reply](bool proceed) {
        if (!proceed || !editor) {
            reply({});
            return;
        }
        templateObject->saveChanges([editor, templateObject, reply](const QUrl& url, const std::optional<platform::Error>& error) {
            editor->reportSaved("-[KOVA_TemplateEditor saveDocument:]", url, error);
            // Only a written file records its new generation.
            if (!url.isEmpty())
                editor->noteWritten(templateObject, url);
            reply(url);
        });
    });
}

void KOVA_TemplateEditor::reportSaved(const char* method, const QUrl& url,
                                      const std::optional<platform::Error>& error) const
{
    // An empty URL marks a failure, logged with the error when there is one.
    platform::Log::log(url.isEmpty() ? QStringLiteral("%1 FAILED (error: %2)").arg(QLatin1String(method),
                                                                                      error ? error->description() : QString())
                                     : QStringLiteral("%1 SUCCESS (path: %2)").arg(QLatin1String(method), url.toLocalFile()));
}

void KOVA_TemplateEditor::noteWritten(const Pointer& templateObject, const QUrl& url)
{
    // The generation after writing matches what the next folder listing reads, so that listing
    // keeps this object instead of reading the file again.
    m_documents.setGeneration(url.toLocalFile(), ZORVAK_Extras_NSURL::generationID(url));
    if (templateObject == m_template)
        updateDocumentState();
}

void KOVA_TemplateEditor::newDocument()
{
    platform::Log::log(QStringLiteral("-[KOVA_TemplateEditor newDocument:]"));
    SavePanel::Options options = templatePanelOptions();
    options.folder = templatesFolder();
    SavePanel::open(this, options, [](const QUrl& chosen) {
        if (chosen.isEmpty())
            return;
        // The new file becomes the last loaded before it is written, so the listing that shows it
        // selects and loads it. On failure the previous file is remembered again.
        const QUrl remembered = defaults()->URLForKey(lastLoadedKey);
        defaults()->setURL(chosen, lastLoadedKey);
        // Named as its file, so the list shows the name the window's title shows.
        const auto created = KOVA_Template::init();
        created->setValue(KOVA_XML_Key_name, QFileInfo(chosen.toLocalFile()).completeBaseName());
        created->saveChangesToURL(chosen, [chosen, remembered](const QUrl& url, const auto& error) {
            platform::Log::log(QStringLiteral("-[KOVA_TemplateEditor newDocument:] %1 %2")
                                   .arg(url.toString(), error ? error->description() : chosen.toString()));
            if (url.isEmpty())
                defaults()->setURL(remembered, lastLoadedKey);
        });
    });
}

void KOVA_TemplateEditor::saveDocument()
{
    platform::Log::log(QStringLiteral("-[KOVA_TemplateEditor saveDocument:]"));
    // The result is not used; reportSaved has already logged it.
    saveChangesLogged([](const QUrl&) {});
}

void KOVA_TemplateEditor::saveDocumentAs()
{
    saveTemplateToTemplatesFolder({});
}

void KOVA_TemplateEditor::saveTemplateToTemplatesFolder(UrlReply reply)
{
    m_inspector.commitEditing();
    SavePanel::Options options = templatePanelOptions();
    options.folder = templatesFolder();
    SavePanel::open(this, options, [editor = QPointer(this), reply](const QUrl& chosen) {
        // An empty URL is a cancelled panel. A window gone, or no template, also answers with
        // nothing written.
        if (chosen.isEmpty() || !editor || !editor->m_template) {
            if (reply)
                reply({});
            return;
        }
        // Asks only when the chosen file is the repaired template's own.
        editor->confirmWritingOver(chosen, [editor, chosen, reply](bool proceed) {
            if (proceed && editor)
                editor->saveTemplateAs(chosen, reply);
            else if (reply)
                reply({});
        });
    });
}

void KOVA_TemplateEditor::saveTemplateAs(const QUrl& chosen, const UrlReply& reply)
{
    const Pointer templateObject = m_template;
    const QString fromPath = pathOf(templateObject);
    templateObject->saveChangesToURL(chosen, [this, templateObject, fromPath, reply](const QUrl& url, const auto& error) {
        platform::Log::log(QStringLiteral("-[KOVA_TemplateEditor saveTemplateToTemplatesFolder:] %1")
                               .arg(url.isEmpty() ? (error ? error->description() : QString()) : url.toString()));
        if (!url.isEmpty()) {
            // What m_documents keeps for the old path moves to the new one, before the new
            // generation is recorded there.
            m_documents.rekey(fromPath, url.toLocalFile());
            noteWritten(templateObject, url);
            defaults()->setURL(url, lastLoadedKey);
        }
        if (reply)
            reply(url);
    });
}

void KOVA_TemplateEditor::savePNG()
{
    m_inspector.commitEditing();
    const Pointer templateObject = m_template;
    if (!templateObject)
        return;
    const SavePanel::Options options{QStringLiteral("Save PNG version"), templatesFolder(), QStringLiteral("png"),
                                     QStringLiteral("PNG image (*.png)")};
    SavePanel::open(this, options, [templateObject](const QUrl& chosen) {
        if (chosen.isEmpty())
            return;
        // The preview is rendered first and then written as PNG; a failure is only logged.
        templateObject->getPreviewImage([chosen](const QImage& image) {
            platform::Error error;
            if (!ZORVAK_ImageWriter::writeImage(image, chosen, {{zorvakImageKey_utType, platform::kUTTypePNG}}, &error))
                platform::Log::log(QStringLiteral("-[KOVA_TemplateEditor savePNG:] %1 %2")
                                       .arg(chosen.toString(), error.description()));
        });
    });
}

// ---- The edited mark ----

// The template announces its changes on the thread that makes them (the shared queue
// for list edits): the mark is brought up to date on the main thread afterwards.
void KOVA_TemplateEditor::observeUnsavedChanges()
{
    // Only the current template is observed; a previous observation is removed first.
    if (m_unsavedObservation)
        OBKVONotificationCenter::defaultCenter().removeObservation(m_unsavedObservation);
    m_unsavedObservation = nullptr;
    if (!m_template)
        return;
    m_unsavedObservation = OBKVONotificationCenter::addObservationKeyPath(
        m_template, QStringLiteral("hasUnsavedChanges"), 0, [self = m_self](const OBKVONotification&) {
            ZORVAK_Dispatch::performAsyncOnMainQueue([self] {
                if (KOVA_TemplateEditor* editor = *self)
                    editor->updateDocumentState();
            });
        });
}

void KOVA_TemplateEditor::updateDocumentState()
{
    // Qt shows the modified mark in place of "[*]". With no template, or one without a file name,
    // the title is just "Template Editor".
    setWindowModified(m_template && m_template->hasUnsavedChanges());
    const QString name = m_template ? QFileInfo(pathOf(m_template)).completeBaseName() : QString();
    setWindowTitle(name.isEmpty() ? QStringLiteral("Template Editor[*]")
                                  : QStringLiteral("%1[*] — Template Editor").arg(name));
    updateActions();
}

void KOVA_TemplateEditor::updateActions()
{
    // A snapshot of the window's state from which m_actions enables and names its commands. It is
    // rebuilt on each undo, clipboard, selection or document change.
    EditorSituation situation;
    situation.hasTemplate = bool(m_template);
    situation.hasUnsavedChanges = m_template && m_template->hasUnsavedChanges();
    situation.hasFile = m_template && m_template->documentURL().isLocalFile();
    situation.layerCount = int(m_layerModel.layers().size());
    situation.selectedLayerCount = m_template ? int(m_template->indexSetLayersSelected().size()) : 0;
    if (m_undo) {
        situation.canUndo = m_undo->canUndo();
        situation.canRedo = m_undo->canRedo();
        situation.undoTitle = m_undo->undoMenuItemTitle();
        situation.redoTitle = m_undo->redoMenuItemTitle();
    }
    situation.pasteboardReadable = EditorActions::isReadable(QApplication::clipboard()->mimeData());
    m_actions.update(situation);
}

// ---- Tables ----

void KOVA_TemplateEditor::connectTables()
{
    m_layout.templatesTable->setModel(&m_lists.templates());
    m_layout.packagesTable->setModel(&m_lists.arrangedPackages());
    m_layout.layersTable->setModel(&m_layerModel);
    m_layerModel.setReorderHandler(
        [this](const KOVA_Template::List& layers, const QStringList& zLevels) { m_layerCommands.restack(layers, zLevels); });
    connect(m_layout.templatesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = m_layout.templatesTable->selectionModel()->selectedRows();
        // Only a single selected row loads a template; several selected rows are for the context
        // menu.
        if (rows.size() == 1)
            selectTemplateAtIndex(rows.first().row());
    });
    connect(m_layout.packagesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = m_layout.packagesTable->selectionModel()->selectedRows();
        if (rows.size() == 1)
            platform::Log::log(QStringLiteral("-[KOVA_TemplateEditor loadPackage:] -- UNIMPLEMENTED! %1")
                                   .arg(rows.first().data().toString()));
    });
    connect(m_layout.layersTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &KOVA_TemplateEditor::layersSelectedInTable);
    connect(m_layout.packagesSearchField, &QLineEdit::textChanged, &m_lists.arrangedPackages(),
            &PackageFilterModel::setFilterText);
    for (QTableView* table : {m_layout.templatesTable, m_layout.packagesTable}) {
        // The menu may be null, when the click hit no row.
        connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint& point) {
            if (QMenu* menu = tableContextMenu(table, point))
                menu->popup(table->viewport()->mapToGlobal(point));
        });
    }
    connect(&canvas(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& point) { canvasContextMenu()->popup(canvas().mapToGlobal(point)); });
    connect(&canvas(), &KOVA_TemplateEditorView::selectedLayersDidChange, this,
            &KOVA_TemplateEditor::selectedLayersDidChange);
}

void KOVA_TemplateEditor::reloadLayers()
{
    KOVA_Template::List layers;
    // The layer list is read on the queue where m_template is written.
    ZORVAK_Dispatch::performSyncOnQueue(sharedSynchronizedQueue(), [&] {
        if (m_template)
            layers = m_template->layers();
    });
    // Replacing rows could change the table's selection. Blocked, that change does not register an
    // undoable canvas selection through layersSelectedInTable. The selection is then rebuilt from
    // the template.
    const QSignalBlocker silent(m_layout.layersTable->selectionModel());
    m_layerModel.setLayers(layers);
    selectedLayersDidChange();
}

// A selection made in the layers table is an undoable selection of the canvas.
void KOVA_TemplateEditor::layersSelectedInTable()
{
    KOVA_Template::List layers;
    for (const QModelIndex& row : m_layout.layersTable->selectionModel()->selectedRows()) {
        if (const Pointer layer = m_layerModel.layerForRow(row.row()))
            layers.append(layer);
    }
    // An emptied table selection is not passed on, so the canvas keeps its selection.
    if (!layers.isEmpty())
        m_canvasEdits.registerUndoSelectLayers(layers, false, {}, {});
}

void KOVA_TemplateEditor::selectedLayersDidChange()
{
    const KOVA_Template::List selected = m_template ? m_template->layersSelected() : KOVA_Template::List();
    QItemSelection rows;
    Pointer inspected;
    // Layers not shown in the table are skipped. The last one shown becomes the inspected layer:
    // with A and B selected, B.
    for (const Pointer& layer : selected) {
        const int row = m_layerModel.rowForLayer(layer);
        if (row < 0)
            continue;
        rows.select(m_layerModel.index(row, 0), m_layerModel.index(row, DocumentListModel::typeColumn));
        inspected = layer;
    }
    QItemSelectionModel* selection = m_layout.layersTable->selectionModel();
    {
        // Blocked so that mirroring the canvas does not register a new undoable selection.
        const QSignalBlocker silent(selection);
        selection->select(rows, QItemSelectionModel::ClearAndSelect);
    }
    m_layout.layersTable->viewport()->update();
    emit inspectedLayerChanged(inspected);
    updateActions();
}

// ---- Commands ----

void KOVA_TemplateEditor::connectActions()
{
    connect(&m_actions.newTemplate, &QAction::triggered, this, &KOVA_TemplateEditor::newDocument);
    connect(&m_actions.save, &QAction::triggered, this, &KOVA_TemplateEditor::saveDocument);
    connect(&m_actions.saveAs, &QAction::triggered, this, &KOVA_TemplateEditor::saveDocumentAs);
    connect(&m_actions.savePNG, &QAction::triggered, this, &KOVA_TemplateEditor::savePNG);
    connect(&m_actions.undo, &QAction::triggered, this, [this] {
        if (m_undo)
            m_undo->undo();
    });
    connect(&m_actions.redo, &QAction::triggered, this, [this] {
        if (m_undo)
            m_undo->redo();
    });
    connect(&m_actions.paste, &QAction::triggered, this, &KOVA_TemplateEditor::paste);
    connect(&m_actions.deleteLayers, &QAction::triggered, this, &KOVA_TemplateEditor::deleteSelectedLayers);
    connect(&m_actions.selectAll, &QAction::triggered, this, [this] { m_layerCommands.selectAll(); });
    const QList<std::pair<QAction*, unsigned>> addActions{{&m_actions.addTextLayer, KOVA_Template::layerTypeTextbox},
                                                          {&m_actions.addStampLayer, KOVA_Template::layerTypeStamp},
                                                          {&m_actions.addGraphicLayer, KOVA_Template::layerTypeGraphic},
                                                          {&m_actions.addImageLayer, KOVA_Template::layerTypeImage}};
    for (const auto& [action, layerType] : addActions)
        connect(action, &QAction::triggered, this, [this, type = layerType] { m_layerCommands.addLayerOfType(type); });
    connect(&m_actions.showLayerOutlines, &QAction::toggled, this, &KOVA_TemplateEditor::setShowsLayerFrames);
    connect(&m_actions.reveal, &QAction::triggered, this, [this] { revealInFileManager(&m_actions.reveal); });
    connect(&m_actions.moveToTrash, &QAction::triggered, this, [this] { moveToTrash(&m_actions.moveToTrash); });
    // Paste is enabled only for readable clipboard contents, so each clipboard change updates it.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &KOVA_TemplateEditor::updateActions);
}

void KOVA_TemplateEditor::paste()
{
    m_layerCommands.paste(QApplication::clipboard()->mimeData());
}

bool KOVA_TemplateEditor::showsLayerFrames() const
{
    return m_actions.showLayerOutlines.isChecked();
}

void KOVA_TemplateEditor::setShowsLayerFrames(bool showsLayerFrames)
{
    m_actions.showLayerOutlines.setChecked(showsLayerFrames);
    // Kept in the defaults; the constructor reads it at the next start.
    defaults()->setBool(showsLayerFrames, showLayerOutlinesKey);
    canvas().setShowsLayerFrames(showsLayerFrames);
}

void KOVA_TemplateEditor::installInspector()
{
    // The layer edit commands ask through this callback for a file dialog on this window. They get
    // back its response and chosen URLs.
    m_layerEditCommands.setOpenPanel(
        [this](const QVariantMap& options, const KOVA_TemplateEditorLayerCommands::OpenPanelReply& reply) {
            ZORVAK_NSObjectOpenSave::openPanelWithOptions(
                options, [reply](QFileDialog* panel, int response) { reply(response, panel->selectedUrls()); }, this);
        });
    setInspectorWidget(new KOVA_LayerViewController(m_inspector));
    connect(this, &KOVA_TemplateEditor::inspectedLayerChanged, &m_inspector, &KOVA_LayerInspector::setLayer);
    connect(this, &KOVA_TemplateEditor::templateChanged, &m_inspector, &KOVA_LayerInspector::templateDidChange);
    // The layers table names a layer by its text or its picture's path.
    connect(&m_inspector, &KOVA_LayerInspector::valueChanged, this, [this](KOVA_LayerInspector::Key key) {
        if (key == KOVA_LayerInspector::Key::stringValue || key == KOVA_LayerInspector::Key::graphicPath)
            m_layerModel.layerDidChange(m_inspector.layer());
    });
}

void KOVA_TemplateEditor::setInspectorWidget(QWidget* inspector)
{
    m_layout.setInspectorWidget(inspector);
}

// ---- Context menus ----

QMenu* KOVA_TemplateEditor::canvasContextMenu()
{
    // The menu is built once and kept.
    if (!m_canvasMenu)
        m_canvasMenu = TemplateEditorMenus::makeCanvasMenu(this, m_actions);
    // The PNG command is added at most once. Its visibility follows the output option at each
    // showing, so turning the option off hides it again.
    const bool offersPNG = (defaults()->integerForKey(outputOptionsKey) & outputOptionPNG) != 0;
    if (offersPNG && !m_canvasMenu->actions().contains(&m_actions.savePNG)) {
        m_canvasMenu->addSeparator();
        m_canvasMenu->addAction(&m_actions.savePNG);
    }
    m_actions.savePNG.setVisible(offersPNG);
    return m_canvasMenu;
}

namespace {

// The file URLs an action carries: a list of them or one; none when anything else.
QStringList filePathsCarried(const QAction* action)
{
    const QVariant carried = action ? action->data() : QVariant();
    // A single QUrl is read as one URL, not as a list. A missing or non-URL value gives an empty
    // URL and so no paths.
    const QList<QUrl> urls = carried.canConvert<QList<QUrl>>() && carried.typeId() != QMetaType::QUrl
                                 ? carried.value<QList<QUrl>>()
                                 : QList<QUrl>{carried.toUrl()};
    QStringList paths;
    for (const QUrl& url : urls) {
        // Any URL that is not a local file refuses the whole list.
        if (!url.isLocalFile())
            return {};
        paths.append(url.toLocalFile());
    }
    return paths;
}

// "selected items" for several, else the file's name without extension.
QString nameForMenu(const QList<QUrl>& urls)
{
    if (urls.size() > 1)
        return QStringLiteral("selected items");
    // No URLs, or a URL whose path has no base name, gives "selected item".
    const QString name = urls.isEmpty() ? QString() : QFileInfo(urls.first().path()).completeBaseName();
    return name.isEmpty() ? QStringLiteral("selected item") : name;
}

} // namespace

QMenu* KOVA_TemplateEditor::tableContextMenu(QTableView* table, const QPoint& point)
{
    const QModelIndex clicked = table->indexAt(point);
    if (!clicked.isValid())
        return nullptr;
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    // A click on one row of a selection of two or more acts on the whole selection. Any other
    // click acts on the clicked row alone.
    const bool several = selected.size() >= 2 && table->selectionModel()->isRowSelected(clicked.row());
    const QModelIndexList rows = several ? selected : QModelIndexList{clicked};
    QList<QUrl> urls;
    for (const QModelIndex& row : rows) {
        // The packages table shows a filtered model, so its rows are mapped back to the package
        // list's rows.
        const QModelIndex source = table == m_layout.packagesTable ? m_lists.arrangedPackages().mapToSource(row) : row;
        const auto* list = table == m_layout.packagesTable ? &m_lists.packages() : &m_lists.templates();
        if (const DocumentListModel::Entry entry = list->entry(source.row()); entry && entry->documentURL().isLocalFile())
            urls.append(entry->documentURL());
    }
    auto* menu = new QMenu(table);
    // Each menu is a new one and is deleted once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString name = nameForMenu(urls);
    QAction* reveal = menu->addAction(QStringLiteral("Reveal \"%1\" in File Manager …").arg(name));
    QAction* trash = menu->addAction(QStringLiteral("Move \"%1\" to the Trash …").arg(name));
    for (QAction* action : {reveal, trash})
        action->setData(QVariant::fromValue(urls));
    connect(reveal, &QAction::triggered, this, [this, reveal] { revealInFileManager(reveal); });
    connect(trash, &QAction::triggered, this, [this, trash] { moveToTrash(trash); });
    return menu;
}

void KOVA_TemplateEditor::revealInFileManager(const QAction* sender)
{
    const QStringList paths = filePathsFor(sender, &m_actions.reveal, "revealInFinder:");
    if (!paths.isEmpty())
        FileManagerReveal::revealItems(paths);
}

// The files the menu's own action means (the open template's) or those a context menu's
// action carries; none, with a beep, when it carries anything but file URLs.
QStringList KOVA_TemplateEditor::filePathsFor(const QAction* sender, const QAction* ownAction, const char* method) const
{
    const QString name = QStringLiteral("-[KOVA_TemplateEditor %1]").arg(QLatin1String(method));
    platform::Log::log(QStringLiteral("%1 %2").arg(name, sender ? sender->text() : QString()));
    const QStringList paths = sender == ownAction ? QStringList{pathOf(m_template)} : filePathsCarried(sender);
    // With no template open, the menu's own action gives an empty path, which is refused with a
    // beep.
    if (!paths.isEmpty() && !paths.contains(QString()))
        return paths;
    platform::Log::log(QStringLiteral("%1 bad array at line %2 ").arg(name).arg(__LINE__));
    Beeper::beep();
    return {};
}

void KOVA_TemplateEditor::moveToTrash(const QAction* sender)
{
    const QStringList paths = filePathsFor(sender, &m_actions.moveToTrash, "moveToTrash:");
    if (paths.isEmpty())
        return;
    // The move runs on a global queue, so the window does not wait for it; failures are only
    // logged.
    ZORVAK_Dispatch::performAsyncGlobalQOS(33, [paths] {
        const platform::Trash::Result result = platform::Trash::moveToTrash(paths);
        for (const auto& [path, error] : result.failures)
            platform::Log::log(QStringLiteral("cannot move %1 to the trash: %2").arg(path, error.description()));
    });
}
