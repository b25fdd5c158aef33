/*
 * Lists a folder, its files that match a mask and the volumes in one model shown by two views, and
 * handles navigation, sorting, selection and renaming on it. Navigation runs through ListFolder,
 * which refills the model, sorts it and stores the new path; an empty result means that the old
 * list still stands, and on success the callers emit Navigated. LastWorkPath, a folder followed by
 * its mask, is the one record of what is listed, and the other methods derive their paths from it.
 * Both views share the model and one selection model, so a row number means the same item in
 * either. The counts are kept beside the model and adjusted when items are added or removed.
 */
#include "ui/browser/filebrowser.h"

#include "ui/browser/browsermodel.h"
#include "ui/browser/browsertext.h"
#include "ui/browser/folderwatch.h"
#include "ui/browser/shellinfo.h"

#include "gui/appstate.h"
#include "gui/browserfont.h"
#include "gui/desktopopen.h"
#include "gui/folderchooser.h"
#include "gui/settingsstore.h"

#include "engine/textfuncs.h"
#include "platform/dirlist.h"
#include "platform/fsops.h"
#include "platform/volumes.h"
#include "platform/wildcard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Looks at the part from the last '.' on, in any case: "a.VTA" matches, "a.vta.txt" does not.
bool IsVta(const QString &name) {
    return ExtensionOf(name).compare(QLatin1String(".vta"), Qt::CaseInsensitive) == 0;
}

} // namespace

TFileBrowser::TFileBrowser(TSettingsStore &settings, QWidget *parent) : QWidget(parent), Settings_(settings) {
    setObjectName(QStringLiteral("FileBrowser"));
    setProperty("HelpContext", 201);
    // The plain captions, without a sort sign. ShowSortCaptions adds the sign to a copy, so these
    // must be set before the first sort.
    Captions_ = {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type"), QStringLiteral("Modified"),
                 QStringLiteral("Attribute")};
    BuildViews();
}

TFileBrowser::~TFileBrowser() = default;

void TFileBrowser::BuildViews() {
    Model_ = new TBrowserModel(this);
    Views_ = new QStackedWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Views_);
    ListView_ = new QListView(Views_);
    ListView_->setObjectName(QStringLiteral("FileBrowserList"));
    ReportView_ = new QTreeView(Views_);
    ReportView_->setObjectName(QStringLiteral("FileBrowserReport"));
    ListView_->setModel(Model_);
    ReportView_->setModel(Model_);
    // One selection for both views, so it survives a change of style. It has to be set after
    // setModel, which gives each view a new selection model of its own.
    Selection_ = new QItemSelectionModel(Model_, this);
    ListView_->setSelectionModel(Selection_);
    ReportView_->setSelectionModel(Selection_);
    // Equal sizes and layout in batches of 2000 keep a very large folder from being measured item
    // by item in one go.
    ListView_->setUniformItemSizes(true);
    ListView_->setLayoutMode(QListView::Batched);
    ListView_->setBatchSize(2000);
    ReportView_->setRootIsDecorated(false);
    ReportView_->setItemsExpandable(false);
    ReportView_->setUniformRowHeights(true);
    ReportView_->setAllColumnsShowFocus(true);
    ReportView_->header()->setSectionsClickable(true);
    ReportView_->header()->setSortIndicatorShown(false);
    ReportView_->header()->setStretchLastSection(false);
    for (QAbstractItemView *v :
         {static_cast<QAbstractItemView *>(ListView_), static_cast<QAbstractItemView *>(ReportView_)}) {
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Clicks and keys do not start an edit; only FBM_RenameClick does, after
        // FileBrowserEditing has agreed to it.
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        v->setItemDelegate(new QStyledItemDelegate(v));
        v->setAccessibleName(tr("Files"));
        v->setAccessibleDescription(tr("The files and folders of the listed folder"));
        connect(v, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &) { emit ItemActivated(); });
        connect(v, &QWidget::customContextMenuRequested, this,
                [this, v](const QPoint &p) { emit MenuRequested(v->viewport()->mapToGlobal(p)); });
        // However the edit ends, the Delete shortcut comes back.
        connect(v->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] { EndEditing(); });
        Views_->addWidget(v);
    }
    connect(ReportView_->header(), &QHeaderView::sectionClicked, this, &TFileBrowser::FileBrowserColumnClick);
    connect(Model_, &TBrowserModel::RenameRequested, this, &TFileBrowser::FileBrowserEdited);
    connect(Selection_, &QItemSelectionModel::selectionChanged, this, &TFileBrowser::SelectionChanged);
    FolderWatch_ = new TFolderWatch(this);
    // The empty path makes ListFolder list LastWorkPath again with its mask. If RelistKeepingView
    // returns false, the watch is asked to come back later.
    connect(FolderWatch_, &TFolderWatch::Changed, this, [this] {
        if (!RelistKeepingView(CurrentView(), Model_, [this] { ListFolder(QString()); })) FolderWatch_->Later();
    });
    InstallDragDrop();
}

QList<QWidget *> TFileBrowser::FocusOrder() const {
    return {ListView_, ReportView_};
}

QString TFileBrowser::ListedFolder() const {
    return FolderPart(Q(Settings_.ActiveSettings.LastWorkPath));
}

// ---------------------------------------------------------------------------------------------------------------
// Listing

void TFileBrowser::Found(int added, bool force) {
    // Keep the count visible without letting repaints dominate the listing of a large folder.
    static QElapsedTimer clock;
    // The clock is started once and shared by all listings, so LastStatusRepaint_ stays comparable
    // from one listing to the next.
    if (!clock.isValid()) clock.start();
    const qint64 now = clock.elapsed();
    // At most one signal in 40 ms: after one at 1000, a call at 1030 is silent and one at 1040
    // emits. The forced call at the start of a listing is not held back.
    if (force || now - LastStatusRepaint_ >= 40) {
        LastStatusRepaint_ = now;
        emit Listing(added);
    }
}

// Takes a folder with or without a mask and returns the full path with its mask, or an empty
// string on failure. Failure is found before the model is touched, so the old list and
// LastWorkPath stay.
QString TFileBrowser::ListFolder(const QString &pathIn) {
    QString path = pathIn.isEmpty() ? Q(Settings_.ActiveSettings.LastWorkPath) : pathIn;
    if (!path.endsWith(QLatin1Char('/')) && platform::FolderExists(S(path))) path += QLatin1Char('/');
    QString folder = FolderPart(path);
    if (folder.isEmpty() || !platform::SetCurrentFolder(S(folder))) return QString();
    // The folder is read back after the change, so that the path stored and shown is the
    // platform's own name for it and not what was typed, such as one ending in "..".
    folder = WithSlash(Q(platform::GetCurrentFolder()));
    QString mask = FilePart(path);
    if (mask.isEmpty() || mask == QLatin1String("*")) mask = QStringLiteral("*.*");
    path = folder + mask;

    repaint();
    // Everything up to EndUpdate is one batch for the views. There must be no return in between,
    // or they would never learn of the new list.
    Model_->BeginUpdate();
    Model_->Clear();
    Model_->Reserve(1024);
    CountsShown_ = false;
    Found(0, true);
    int added = 0;
    // Called once after each Append. The capacity grows in steps of 1024, so at 1024 items room
    // for 2048 is reserved; Found is asked only at every 17th item, to save reading the clock for
    // each.
    auto counted = [&]() {
        ++added;
        if (added % 1024 == 0) Model_->Reserve(size_t(added) + 1024);
        if (added % 17 == 0) Found(added, false);
    };

    std::vector<platform::TDirEntry> entries;
    platform::ListFolder(S(folder), entries); // a listing that ends early shows what was found
    // An entry is left out as soon as it has one of these attribute bits; this holds for folders
    // and files alike.
    const uint32_t leftOut = uint32_t(Settings_.ActiveSettings.SearchAttribute);
    int folders = 0, files = 0;
    uint64_t bytes = 0;

    // Folders, the parent first as the system delivers it.
    TShellAnswer folderAnswer;
    bool folderAnswerValid = false;
    // The root has no parent to go to. The ".." item counts towards the progress but not towards
    // the number of folders.
    if (folder != QLatin1String("/")) {
        TBrowserItem parent;
        parent.Caption = QStringLiteral("..");
        parent.Kind = FolderItem;
        // Asks for the parent itself: "/home/a/" loses its last '/' and FolderPart then gives
        // "/home/".
        const TShellAnswer a = AskShellForFolder(FolderPart(folder.left(folder.size() - 1)));
        parent.IconIndex = a.IconIndex;
        platform::TEntryInfo info;
        const bool haveInfo = platform::GetEntryInfo(S(folder + QStringLiteral("..")), info).Ok();
        // SubItems start at the second column: 0 is the size, 1 the type, 2 the time and 3 the
        // attributes. Folders leave 0 and 3 empty.
        parent.SubItems[1] = a.TypeName;
        parent.SubItems[2] = Q(FileTimeText(haveInfo ? info.WriteTime : 0));
        Model_->Append(std::move(parent));
        counted();
    }
    for (const platform::TDirEntry &e : entries) {
        // The mask is not applied to folders, so they stay reachable whatever files are asked for.
        if (!(e.Attributes & platform::AttrDirectory) || (e.Attributes & leftOut)) continue;
        ++folders;
        TBrowserItem item;
        item.Caption = Q(e.Name);
        item.Kind = FolderItem;
        // Ordinary folders share one answer, which saves a query for each. A folder with the
        // system attribute may look different, so it gets its own answer, and that one is not
        // reused for the next folder.
        if (!folderAnswerValid || (e.Attributes & platform::AttrSystem)) {
            folderAnswer = AskShellForFolder(folder + item.Caption);
            folderAnswerValid = !(e.Attributes & platform::AttrSystem);
        }
        item.IconIndex = folderAnswer.IconIndex;
        item.SubItems[1] = folderAnswer.TypeName;
        item.SubItems[2] = Q(FileTimeText(e.WriteTime));
        Model_->Append(std::move(item));
        counted();
    }

    // Files matching the mask.
    {
        TTextLookUp lookup;
        const std::string maskUtf8 = S(mask);
        for (const platform::TDirEntry &e : entries) {
            if ((e.Attributes & platform::AttrDirectory) || (e.Attributes & leftOut)) continue;
            if (!platform::MatchesMask(e.Name, maskUtf8)) continue;
            TBrowserItem item;
            item.Caption = Q(e.Name);
            item.Kind = FileItem;
            const TShellAnswer a = lookup.Lookup(folder + item.Caption);
            item.IconIndex = a.IconIndex;
            // RemoveItems reads the size back from this text, so its digits must be the full
            // number of bytes.
            item.SubItems[0] = SizeText(e.Size);
            item.SubItems[1] = a.TypeName;
            item.SubItems[2] = Q(FileTimeText(e.WriteTime));
            item.SubItems[3] = AttributeLetters(e.Attributes);
            ++files;
            bytes += e.Size;
            Model_->Append(std::move(item));
            counted();
        }
    }

    // Volumes.
    std::vector<platform::TVolume> volumes;
    platform::ListUserVolumes(volumes);
    for (const platform::TVolume &v : volumes) {
        // A volume whose root is not there now, for instance one that is not mounted, is left out.
        if (v.Type == platform::DriveUnknown || !platform::FolderExists(v.Root)) continue;
        TBrowserItem item;
        item.Caption = Q(v.DisplayName);
        item.Kind = DriveItem;
        // The caption is only a display name; paths on the volume are built from DriveRoot.
        item.DriveRoot = Q(v.Root);
        item.IconIndex = AskShellForVolume(v.Type).IconIndex;
        Model_->Append(std::move(item));
        counted();
    }
    Model_->ShrinkToFit();
    // Sorted while the batch is still open, so the views never show the order of reading.
    SortBrowser(Settings_.ActiveSettings.SortMask);

    FolderCount_ = uint64_t(folders);
    FileCount_ = uint64_t(files);
    ListedBytes_ = bytes;
    // Must come before EmitListed, because Counts takes the folder from LastWorkPath.
    Settings_.ActiveSettings.LastWorkPath = S(path);
    Settings_.StoredSettings.LastWorkPath = S(path);
    EmitListed();
    platform::TVolume volume;
    // Remembers the last folder listed on each volume; OpenItem returns to it when the volume is
    // opened from another one.
    if (platform::VolumeOfPath(S(folder), volume).Ok()) DrivePaths_[volume.Root] = S(folder);
    Model_->EndUpdate();
    FolderWatch_->SetFolder(folder);
    return path;
}

TBrowserCounts TFileBrowser::Counts() const {
    return {FolderCount_, FileCount_, ListedBytes_, ListedFolder()};
}

void TFileBrowser::EmitListed() {
    CountsShown_ = true;
    emit Listed(Counts());
}

// With the flag off, AddFolderItem still adds its item but neither changes the folder count nor
// reports it. The next EmitListed turns it on again.
void TFileBrowser::HideCounts() {
    CountsShown_ = false;
    emit CountsHidden();
}

// A shorter list leaves the remaining captions as they are, and surplus entries are ignored. The
// sort sign is then put on again.
void TFileBrowser::SetColumnCaptions(const QStringList &captions) {
    for (int i = 0; i < BrowserColumnCount && i < captions.size(); ++i)
        Captions_[i] = captions[i];
    ShowSortCaptions();
}

// Bit 0x80 of the mask means descending, the other bits give the column: a click on Size makes 2,
// and 0x82 for descending. If the mask names no column, the last one is kept. The mask goes into
// both settings, so the next listing sorts the same way.
void TFileBrowser::SortBrowser(int mask) {
    const int column = SortColumnOfMask(mask);
    if (column >= 0) SortColumn_ = column;
    const int dir = (mask & 0x80) ? -1 : 1;
    SortDescending_ = dir < 0;
    Sorted_ = true;
    Model_->Sort(SortColumn_, dir, Settings_.ActiveSettings.PlaceDrivesFirst);
    Settings_.ActiveSettings.SortMask = mask;
    Settings_.StoredSettings.SortMask = mask;
    ShowSortCaptions();
}

void TFileBrowser::ShowSortCaptions() {
    for (int i = 0; i < BrowserColumnCount; ++i) {
        QString caption = Captions_[i];
        // The sign is added to a fresh copy each time, as in "Size+" or "Size-", so signs cannot
        // pile up.
        if (Sorted_ && i == SortColumn_) caption += SortDescending_ ? QLatin1Char('-') : QLatin1Char('+');
        Model_->SetColumnCaption(i, caption);
    }
}

void TFileBrowser::FileBrowserColumnClick(int column) {
    if (column < 0 || column >= BrowserColumnCount) return;
    int mask = 1 << column;
    // A second click on the column sorted up sorts it down.
    if (column == SortColumn_ && !SortDescending_) mask += 0x80;
    SortBrowser(mask);
}

// Styles 0 and 1 are icon views with large and small icons, 2 is the list and 3 the report; other
// numbers become 2.
void TFileBrowser::SetBrowserStyle(int style) {
    if (style < 0 || style > 3) style = 2;
    QHeaderView *h = ReportView_->header();
    TSettings &stored = Settings_.StoredSettings;
    // The first call brings the stored widths into the header, later ones take them out of it when
    // the report is left. Saving at the first call would overwrite the stored widths with the
    // header's initial ones. Style_ must still hold the old style here.
    if (FirstStylePending_) {
        const int widths[] = {stored.ColumnWidthName, stored.ColumnWidthSize, stored.ColumnWidthType,
                              stored.ColumnWidthModified, stored.ColumnWidthAttribute};
        for (int i = 0; i < BrowserColumnCount; ++i)
            h->resizeSection(i, std::max(0, widths[i]));
        FirstStylePending_ = false;
    } else if (Style_ == 3) {
        stored.ColumnWidthName = h->sectionSize(ColName);
        stored.ColumnWidthSize = h->sectionSize(ColSize);
        stored.ColumnWidthType = h->sectionSize(ColType);
        stored.ColumnWidthModified = h->sectionSize(ColModified);
        stored.ColumnWidthAttribute = h->sectionSize(ColAttribute);
    }
    Style_ = style;
    switch (style) {
    case 0:
        ListView_->setViewMode(QListView::IconMode);
        ListView_->setIconSize(QSize(32, 32));
        ListView_->setGridSize(QSize(96, 64));
        ListView_->setWordWrap(true);
        break;
    case 1:
        ListView_->setViewMode(QListView::IconMode);
        ListView_->setIconSize(QSize(16, 16));
        ListView_->setGridSize(QSize(160, 22));
        ListView_->setWordWrap(false);
        ListView_->setFlow(QListView::LeftToRight);
        break;
    case 2:
        ListView_->setViewMode(QListView::ListMode);
        ListView_->setIconSize(QSize(16, 16));
        // An empty size removes the fixed grid of the icon styles, so the items take their own
        // widths.
        ListView_->setGridSize(QSize());
        ListView_->setFlow(QListView::TopToBottom);
        ListView_->setWrapping(true);
        ListView_->setWordWrap(false);
        break;
    default:
        break;
    }
    // Static keeps the items in place in the icon styles too, where they could otherwise be moved
    // about inside the view.
    ListView_->setMovement(QListView::Static);
    Views_->setCurrentWidget(style == 3 ? static_cast<QWidget *>(ReportView_) : ListView_);
    stored.ShowStyle = style;
    emit StyleChanged(style);
}

QAbstractItemView *TFileBrowser::CurrentView() const {
    return Style_ == 3 ? static_cast<QAbstractItemView *>(ReportView_) : ListView_;
}

void TFileBrowser::RepaintList() {
    CurrentView()->viewport()->update();
}

void TFileBrowser::ApplyBrowserFont() {
    const TSettings &s = Settings_.ActiveSettings;
    const QFont font = BrowserFont(s);
    const uint32_t c = uint32_t(s.FontColor);
    for (QAbstractItemView *v :
         {static_cast<QAbstractItemView *>(ListView_), static_cast<QAbstractItemView *>(ReportView_)}) {
        v->setFont(font);
        QPalette p = v->palette();
        // The colour has red in its lowest byte: 0x0000FF is red and 0xFF0000 is blue.
        p.setColor(QPalette::Text, QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
        v->setPalette(p);
    }
    // Comes after the fonts are set, as the widths are measured with the report's font.
    FitDefaultColumns();
}

void TFileBrowser::ApplyBrowserLook() {
    const TSettings &s = Settings_.ActiveSettings;
    ListView_->setResizeMode(s.AutoArrange ? QListView::Adjust : QListView::Fixed);
    for (QAbstractItemView *v :
         {static_cast<QAbstractItemView *>(ListView_), static_cast<QAbstractItemView *>(ReportView_)}) {
        v->setMouseTracking(s.HotTrack);
        v->setAttribute(Qt::WA_Hover, s.HotTrack);
    }
    // The grid is drawn with item borders; an empty style sheet takes them away again.
    ReportView_->setStyleSheet(s.Grid ? QStringLiteral("QTreeView::item { border-right: 1px solid palette(mid); "
                                                       "border-bottom: 1px solid palette(mid); }")
                                      : QString());
}

void TFileBrowser::StoreColumnWidths() {
    TSettings &stored = Settings_.StoredSettings;
    QHeaderView *h = ReportView_->header();
    if (Style_ == 3) stored.ColumnWidthName = h->sectionSize(ColName);
    stored.ColumnWidthSize = h->sectionSize(ColSize);
    stored.ColumnWidthType = h->sectionSize(ColType);
    stored.ColumnWidthModified = h->sectionSize(ColModified);
    stored.ColumnWidthAttribute = h->sectionSize(ColAttribute);
    // Runs last, as it looks for fitted widths among the values just stored and puts the defaults
    // in their place.
    KeepDefaultColumnWidths();
}

// ---------------------------------------------------------------------------------------------------------------
// Selection

TBrowserSelection TFileBrowser::Selection() const {
    // Items receives each selected row, including volumes, with the size as listed text. Files and
    // Folders hold full paths as UTF-8; volumes are not in them.
    TBrowserSelection s;
    s.Folder = ListedFolder();
    // An empty folder stays empty, since WithSlash would turn it into "/".
    if (!s.Folder.isEmpty()) s.Folder = WithSlash(s.Folder);
    for (int i = 0; i < Model_->Count(); ++i) {
        if (!IsSelected(i)) continue;
        const TBrowserItem &item = Model_->Item(i);
        s.Items.push_back({item.Caption, item.Kind, item.IsParent(), item.DriveRoot, item.SubItems[0]});
        if (item.Kind == FileItem)
            s.Files.push_back(S(s.Folder + item.Caption));
        else if (item.Kind == FolderItem)
            s.Folders.push_back(S(s.Folder + item.Caption));
    }
    return s;
}

bool TFileBrowser::IsSelected(int row) const {
    // Asking for the first column is enough, because rows are selected as a whole.
    return Selection_->isSelected(Model_->index(row, 0));
}

int TFileBrowser::FirstSelectedRow() const {
    for (int i = 0; i < Model_->Count(); ++i)
        if (IsSelected(i)) return i;
    return -1;
}

QStringList TFileBrowser::SelectedCaptions() const {
    QStringList list;
    for (int i = 0; i < Model_->Count(); ++i)
        if (IsSelected(i)) list << Model_->Item(i).Caption;
    return list;
}

// Adds or removes this row only and leaves the others alone; a caller that wants a single
// selection clears it first.
void TFileBrowser::SelectRow(int row, bool selected) {
    Selection_->select(Model_->index(row, 0), (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                                  QItemSelectionModel::Rows);
}

// The rule answers 1 to select, 0 to deselect and -1 to leave the row as it is. Neighbouring rows
// with the same answer are joined into one range, so selecting a huge folder costs a few ranges
// and not one for each item.
void TFileBrowser::SelectWith(const std::function<int(const TBrowserItem &)> &rule) {
    QItemSelection toSelect, toDeselect;
    for (int i = 0; i < Model_->Count(); ++i) {
        const int want = rule(Model_->Item(i));
        if (want < 0) continue;
        QItemSelection &target = want ? toSelect : toDeselect;
        // Rows 3, 4 and 5 become one range. If 4 answers otherwise, the range ends at 3 and 5
        // starts a new one.
        if (!target.isEmpty() && target.last().bottom() == i - 1)
            target.last() = QItemSelectionRange(target.last().topLeft(), Model_->index(i, BrowserColumnCount - 1));
        else
            target.append(QItemSelectionRange(Model_->index(i, 0), Model_->index(i, BrowserColumnCount - 1)));
    }
    // One command applies to a whole selection, hence two calls, and selectionChanged comes at
    // most twice.
    Selection_->select(toDeselect, QItemSelectionModel::Deselect);
    Selection_->select(toSelect, QItemSelectionModel::Select);
}

void TFileBrowser::SelectBy(TSelectRule rule, const QString &text) {
    switch (rule) {
    case TSelectRule::All:
        // The answer 0 also deselects "..", and volumes, so this replaces the old selection;
        // Files, Folders and Containing work the same way.
        return SelectWith([](const TBrowserItem &i) { return (i.Kind != DriveItem && !i.IsParent()) ? 1 : 0; });
    case TSelectRule::Files:
        return SelectWith([](const TBrowserItem &i) { return i.Kind == FileItem ? 1 : 0; });
    case TSelectRule::Folders:
        return SelectWith([](const TBrowserItem &i) { return (i.Kind == FolderItem && !i.IsParent()) ? 1 : 0; });
    case TSelectRule::EncryptedFiles:
        // The answer -1 for other kinds keeps selected folders selected; among the files, those
        // with the ending are selected and the others deselected. The next rule is its mirror
        // image.
        return SelectWith([](const TBrowserItem &i) { return i.Kind != FileItem ? -1 : IsVta(i.Caption) ? 1 : 0; });
    case TSelectRule::NonencryptedFiles:
        return SelectWith([](const TBrowserItem &i) { return i.Kind != FileItem ? -1 : IsVta(i.Caption) ? 0 : 1; });
    case TSelectRule::Containing: {
        // Both sides are in upper case, so case does not count. An empty text would match every
        // file name, which is why the caller tests for it.
        const QString needle = text.toUpper();
        return SelectWith([&](const TBrowserItem &i) {
            return (i.Kind == FileItem && i.Caption.toUpper().contains(needle)) ? 1 : 0;
        });
    }
    }
}

void TFileBrowser::FBM_Select_StringClick() {
    QString text = SearchText_;
    if (!InputQuery(this, tr("Select filenames containing string"), tr("Enter the string to search for:"), text))
        return;
    // Kept as the proposal for the next search; a cancelled prompt returns earlier and leaves the
    // old text.
    SearchText_ = text.trimmed();
    if (!SearchText_.isEmpty()) SelectBy(TSelectRule::Containing, SearchText_);
}

// ---------------------------------------------------------------------------------------------------------------
// Navigation

QString TFileBrowser::OpenItem() {
    // Acts on the first selected row in list order, whatever else is selected.
    const int row = FirstSelectedRow();
    if (row < 0) return QString();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A copy, because ListFolder clears the model and a reference into it would be left dangling.
    const TBrowserItem item = Model_->Item(row);
    const std::string &workPath = Settings_.ActiveSettings.LastWorkPath;
    // The mask is carried along: with "*.txt" active, the opened folder is listed with "*.txt"
    // too.
    const QString mask = FilePart(Q(workPath));
    QString result;
    if (item.Kind == DriveItem) {
        const QString root = item.DriveRoot;
        platform::TVolume current;
        const bool onThisVolume = platform::VolumeOfPath(workPath, current).Ok() && Q(current.Root) == root;
        const auto remembered = DrivePaths_.find(S(root));
        // From another volume the last folder used there is opened again; on the current volume
        // the click leads to its root.
        const QString start = (!onThisVolume && remembered != DrivePaths_.end()) ? Q(remembered->second) : root;
        result = ListFolder(start + mask);
        // The remembered folder may have been removed since, so the root is tried before an error
        // is shown.
        if (result.isEmpty()) result = ListFolder(root + mask);
        if (result.isEmpty())
            ShowMessageBox(this, tr("Can't change to drive %1").arg(root), tr("Error"), TMessageIcon::Error);
    } else {
        const QString p = WithSlash(FolderPart(Q(workPath))) + item.Caption;
        if (item.Kind == FolderItem) {
            result = ListFolder(p + QLatin1Char('/') + mask);
            if (result.isEmpty())
                ShowMessageBox(this, tr("Can't change to %1").arg(p), tr("Error"), TMessageIcon::Error);
        } else {
            OpenWithDesktop(this, p);
        }
    }
    // Override cursors are stacked, so each set needs exactly one restore; a return added above
    // would leave the wait cursor on.
    QApplication::restoreOverrideCursor();
    // An empty result also stands for a file that was handed to the desktop, so callers cannot
    // read it as a failure.
    if (!result.isEmpty()) emit Navigated(result);
    return result;
}

void TFileBrowser::GoTo(const QString &path) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString result = ListFolder(path);
    QApplication::restoreOverrideCursor();
    if (!result.isEmpty())
        emit Navigated(result);
    else
        ShowMessageBox(this, tr("Invalid Path. Please check your input."), tr("Error"), TMessageIcon::Error);
}

void TFileBrowser::UpButtonClick() {
    const QString workPath = Q(Settings_.ActiveSettings.LastWorkPath);
    const QString folder = FolderPart(workPath);
    if (folder.size() <= 1) return; // the root has no parent
    const int cut = folder.lastIndexOf(QLatin1Char('/'), folder.size() - 2);
    if (cut < 0) return;
    if (!ListFolder(folder.left(cut + 1) + FilePart(workPath)).isEmpty())
        emit Navigated(Q(Settings_.ActiveSettings.LastWorkPath));
}

void TFileBrowser::FBM_BrowseClick() {
    const QString workPath = Q(Settings_.ActiveSettings.LastWorkPath);
    QString start = FolderPart(workPath);
    // The chooser gets the folder without its final '/', except for the root, which would become
    // empty.
    if (start.size() > 1) start.chop(1);
    TBrowseForFolder &chooser = FolderChooser();
    chooser.Prepare(start, tr("Choose a path:"));
    if (!chooser.Choose(window())) return;
    const QString p = WithSlash(chooser.Path) + FilePart(workPath);
    if (!ListFolder(p).isEmpty())
        emit Navigated(p);
    else
        ShowMessageBox(this, tr("Can't change to the selected path."), tr("Error"), TMessageIcon::Error);
}

// Emits Navigated even though the path is the same, as the contents may have changed.
void TFileBrowser::FBM_RefreshClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString result = ListFolder(Q(Settings_.ActiveSettings.LastWorkPath));
    QApplication::restoreOverrideCursor();
    if (!result.isEmpty())
        emit Navigated(result);
    else
        ShowMessageBox(this, tr("Refreshing not possible."), tr("Error"), TMessageIcon::Error);
}

// Compares the settings now active with those before and redoes only what depends on a change.
void TFileBrowser::ApplyOptions(const TSettings &before) {
    const TSettings &now = Settings_.ActiveSettings;
    if (now.AutoArrange != before.AutoArrange || now.HotTrack != before.HotTrack || now.Grid != before.Grid)
        ApplyBrowserLook();
    if (now.FontName != before.FontName || now.FontSize != before.FontSize || now.FontStyle != before.FontStyle ||
        now.FontColor != before.FontColor)
        ApplyBrowserFont();
    if (now.SearchAttribute != before.SearchAttribute) {
        const QString listed = ListFolder(Q(now.LastWorkPath));
        if (listed.isEmpty())
            ShowMessageBox(this, tr("Invalid Path. Please check your input."), tr("Error"), TMessageIcon::Error);
        else
            emit Navigated(listed);
    } else if (now.PlaceDrivesFirst != before.PlaceDrivesFirst) {
        SortBrowser(now.SortMask);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Editing

void TFileBrowser::FBM_RenameClick() {
    const int row = FirstSelectedRow();
    // FileBrowserEditing must run before the edit starts: it may refuse, and it records the old
    // name that FileBrowserEdited renames from.
    if (row < 0 || !FileBrowserEditing(row)) return;
    QAbstractItemView *v = CurrentView();
    v->setCurrentIndex(Model_->index(row, 0));
    v->edit(Model_->index(row, 0));
}

// Refuses "..", volumes and anything on a CD-ROM. On true the browser counts as editing, which
// silences the view's own keys until EndEditing, so a caller must go on to open the editor.
bool TFileBrowser::FileBrowserEditing(int row) {
    const TBrowserItem &item = Model_->Item(row);
    if (item.IsParent() || item.Kind == DriveItem) return false;
    platform::TVolume volume;
    if (platform::VolumeOfPath(Settings_.ActiveSettings.LastWorkPath, volume).Ok() &&
        volume.Type == platform::DriveCdRom)
        return false;
    EditOldName_ = item.Caption;
    Editing_ = true;
    emit EditingChanged(true);
    return true;
}

// May run twice for one edit, from FileBrowserEdited and from the delegate's closeEditor; the
// second call only repeats the signal.
void TFileBrowser::EndEditing() {
    Editing_ = false;
    emit EditingChanged(false);
}

// The item keeps its old caption until the rename on disk has succeeded, so a refused or failed
// one leaves the list as it was.
void TFileBrowser::FileBrowserEdited(int row, const QString &newName) {
    EndEditing();
    if (row < 0 || row >= Model_->Count()) return;
    // A '/' would turn the rename into a move to another folder. Both characters are refused with
    // a beep.
    if (newName.contains(QLatin1Char(':')) || newName.contains(QLatin1Char('/'))) {
        Beep();
        return;
    }
    if (newName == EditOldName_ || newName.isEmpty()) return;
    const QString folder = ListedFolder();
    // Never replace an entry that already has the new name.
    if (!platform::RenameFile(S(folder + EditOldName_), S(folder + newName), false).Ok()) return;
    TBrowserItem item = Model_->Item(row);
    item.Caption = newName;
    // Asked anew because a changed extension can mean another type and icon. The size, time and
    // row are left as they are.
    const TShellAnswer a =
        item.Kind == FolderItem ? AskShellForFolder(folder + newName) : AskShellForFile(folder + newName);
    item.IconIndex = a.IconIndex;
    item.SubItems[1] = a.TypeName;
    Model_->SetItem(row, item);
}

// With an empty path it creates "New Folder" in the listed folder and starts renaming it;
// otherwise it shows a folder that already exists, provided it lies below the listed one.
void TFileBrowser::AddFolderItem(const QString &pathIn) {
    QString path = pathIn;
    const bool created = path.isEmpty();
    if (created) {
        path = ListedFolder() + QStringLiteral("New Folder");
        if (!platform::CreateFolder(S(path)).Ok()) {
            ShowMessageBox(this, tr("Can't create folder \"%1\"").arg(path), tr("Error"), TMessageIcon::Error);
            return;
        }
    }
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    const QString folder = ListedFolder();
    const int at = path.toUpper().indexOf(folder.toUpper());
    if (folder.isEmpty() || at < 0) return;
    QString name = path.mid(at + folder.size());
    const int slash = name.indexOf(QLatin1Char('/'));
    // Only the first level below the listed folder is an item here: with "/home/a/" listed,
    // "/home/a/b/c" adds "b".
    if (slash >= 0) name.truncate(slash);
    // A folder that is already listed is not added again; case is ignored in this comparison.
    if (name.isEmpty() || Model_->FindCaption(name, Qt::CaseInsensitive) >= 0) return;
    TBrowserItem item;
    item.Caption = name;
    item.Kind = FolderItem;
    const TShellAnswer a = AskShellForFolder(folder + name);
    item.IconIndex = a.IconIndex;
    item.SubItems[1] = a.TypeName;
    platform::TEntryInfo info;
    item.SubItems[2] = Q(FileTimeText(platform::GetEntryInfo(S(folder + name), info).Ok() ? info.WriteTime : 0));
    // Goes to the top without sorting; the selection below relies on row 0.
    Model_->Insert(0, item);
    if (CountsShown_) {
        ++FolderCount_;
        emit CountsChanged(Counts());
    }
    if (created) {
        // FBM_RenameClick works on the first selected row, so the new item has to be selected
        // first.
        Selection_->clearSelection();
        SelectRow(0, true);
        FBM_RenameClick();
    }
}

// Takes entries that are gone from the disk out of the list and the totals. Each entry may be
// given only once, because Remove expects each row once.
void TFileBrowser::RemoveItems(const std::vector<TSelectedItem> &items) {
    std::vector<int> rows;
    for (const TSelectedItem &gone : items) {
        if (gone.Kind == DriveItem || gone.Parent) continue;
        const int row = Model_->FindCaption(gone.Caption, Qt::CaseSensitive);
        // The caption must match exactly and the kind as well, so a file does not take away a
        // folder that has since got its name.
        if (row < 0 || Model_->Item(row).Kind != gone.Kind) continue;
        if (gone.Kind == FolderItem) {
            // The counts are unsigned and would wrap round to a huge number below zero; the byte
            // total is held at 0 for the same reason.
            if (FolderCount_ > 0) --FolderCount_;
        } else {
            if (FileCount_ > 0) --FileCount_;
            // The item keeps its size only as text, so "1,234" is read back as 1234.
            const uint64_t size = DigitsOf(Model_->Item(row).SubItems[0]);
            ListedBytes_ = ListedBytes_ > size ? ListedBytes_ - size : 0;
        }
        rows.push_back(row);
    }
    // Removed together at the end, since removing a row inside the loop would shift the rows
    // already collected.
    Model_->Remove(rows);
    EmitListed();
}
