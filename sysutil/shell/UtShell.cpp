/*
 * Presents the shell namespace to views as items with names, kinds, icons, file details and a
 * context menu. An item is addressed by an ID list, absolute or relative to its parent folder; a
 * list of size 2 holds only its terminator and means the desktop. The controller binds folders and
 * enumerates them, handing each new item to a callback that may keep it. Items read icon indexes
 * and file details on first request and then cache them, with -1 as the mark for not read yet.
 * Icons live in two image lists shared by the whole process, and ID lists are owned by hand, so
 * new ones need an ILFree.
 */
#include "sysutil/shell/UtShell.h"

#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>

#include <ctime>
#include <map>

#include "framework/core/Strings.h"
#include "framework/core/SysUtils.h"
#include "framework/stdctrls/ComCtrls.h"
#include "framework/stdctrls/Menus.h"
#include "framework/ui/Clipbrd.h"
#include "framework/ui/Graphics.h"
#include "framework/ui/Windows.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/Volume.h"
#include "sysutil/ShConst.h"

using namespace framework;

namespace sysutil {

namespace {

// The two process-wide icon lists and the icon names already in them.
struct TSystemImages {
    // Small and Large are filled in step, so one index is good for both sizes. Adding a picture to
    // only one of them would shift the later indexes apart.
    TImageList Small{nullptr};
    TImageList Large{nullptr};
    std::map<std::string, int> Indexes;

    TSystemImages() { Large.Width = Large.Height = 32; }

    // An emblem takes the lower left quarter of the picture and leaves the rest clear.
    static void AddIcon(TImageList& list, const QIcon& icon, bool emblem = false) {
        // The picture is painted with alpha and then flattened, as the list wants plain colour
        // with one colour standing for clear. A null icon still adds a picture, a wholly clear
        // one, which keeps the indexes in step.
        const int size = list.Width;
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        if (!icon.isNull()) {
            QPainter p(&image);
            // In a list of 32 pixels the emblem covers the square from (0, 16) to (16, 32).
            if (emblem)
                icon.paint(&p, 0, size / 2, size / 2, size / 2);
            else
                icon.paint(&p, 0, 0, size, size);
        }
        TBitmap bits;
        bits.SetPixelFormat(pf24bit);
        bits.SetSize(size, size);
        for (int y = 0; y < size; ++y) {
            uint8_t* row = bits.ScanLine(y);
            for (int x = 0; x < size; ++x) {
                const QRgb c = image.pixel(x, y);
                const bool clear = qAlpha(c) < 128;
                // Clear pixels become fuchsia, the colour named to AddMasked below. The cut at
                // alpha 128 turns soft edges into either full colour or nothing.
                row[3 * x] = clear ? 0xFF : static_cast<uint8_t>(qBlue(c));
                row[3 * x + 1] = clear ? 0x00 : static_cast<uint8_t>(qGreen(c));
                row[3 * x + 2] = clear ? 0xFF : static_cast<uint8_t>(qRed(c));
            }
        }
        list.AddMasked(&bits, clFuchsia);
    }

    // A picture drawn here for an icon the desktop's theme does not have (or with no theme at all):
    // folders, drives and the computer, and a page for any file, so that no item goes without one.
    static QIcon FallbackIcon(const std::string& name) {
        framework::EnsureGuiApplication();  // pictures need the window system's application
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor outline(96, 72, 16);
        // rfind with position 0 tests for a prefix, so "folder-remote" gets the closed folder as
        // well; only "folder-open" has its own shape.
        if (name.rfind("folder", 0) == 0) {
            p.setPen(QPen(outline, 1.5));
            p.setBrush(QColor(236, 190, 72));
            p.drawPolygon(QPolygonF({{2, 7}, {4, 4}, {12, 4}, {14, 7}, {29, 7}, {29, 27}, {2, 27}}));
            p.setBrush(QColor(252, 222, 120));
            if (name == "folder-open")
                p.drawPolygon(QPolygonF({{7, 12}, {31, 12}, {26, 27}, {2, 27}}));
            else
                p.drawRect(QRectF(2, 11, 27, 16));
        } else if (name.rfind("drive", 0) == 0 || name.rfind("media", 0) == 0 || name == "computer" ||
                   name == "user-desktop") {
            p.setPen(QPen(QColor(64, 64, 64), 1.5));
            p.setBrush(QColor(200, 200, 200));
            if (name == "computer" || name == "user-desktop") {
                p.drawRect(QRectF(4, 4, 24, 17));
                p.setBrush(QColor(70, 110, 170));
                p.drawRect(QRectF(7, 7, 18, 11));
                p.setBrush(QColor(200, 200, 200));
                p.drawRect(QRectF(9, 23, 14, 5));
            } else {
                p.drawRoundedRect(QRectF(3, 11, 26, 13), 2, 2);
                p.setBrush(QColor(40, 170, 60));
                p.drawEllipse(QRectF(22, 19, 3, 3));
            }
        } else {
            p.setPen(QPen(QColor(80, 80, 80), 1.5));
            p.setBrush(Qt::white);
            p.drawPolygon(QPolygonF({{7, 2}, {20, 2}, {26, 8}, {26, 30}, {7, 30}}));
            p.drawPolyline(QPolygonF({{20, 2}, {20, 8}, {26, 8}}));
            p.setPen(QPen(QColor(120, 140, 180), 1));
            // Draws four text lines, at 13, 17, 21 and 25.
            for (int y = 13; y <= 25; y += 4) p.drawLine(QPointF(10, y), QPointF(23, y));
        }
        p.end();
        return QIcon(pixmap);
    }

    // The index of a theme icon (or emblem), added to both lists on first use.
    int IndexOf(const std::string& name, bool emblem = false) {
        // An emblem is placed differently from a full icon of the same name, so the prefix keeps
        // the two apart in the map.
        const std::string key = emblem ? "emblem:" + name : name;
        const auto it = Indexes.find(key);
        if (it != Indexes.end()) return it->second;
        QIcon icon = QIcon::fromTheme(QString::fromStdString(name));
        // An emblem without a theme icon stays blank: the fallback page would cover part of the
        // item's own picture.
        if (icon.isNull() && !emblem) icon = FallbackIcon(name);
        AddIcon(Small, icon, emblem);
        AddIcon(Large, icon, emblem);
        // Taken after both additions; the last place in Small is also the last in Large.
        const int index = Small.Count() - 1;
        Indexes[key] = index;
        return index;
    }
};

// Kept for the whole run: the lists' bitmaps must outlive every window that draws from them, and
// the graphics objects they hold cannot be freed after the graphics layer has gone at exit.
TSystemImages& SystemImages() {
    static TSystemImages* images = new TSystemImages;
    return *images;
}

std::string DriveIconName(const std::string& root) {
    switch (platform::GetDriveType(root)) {
        case platform::DRIVE_REMOVABLE:
            return "drive-removable-media";
        case platform::DRIVE_CDROM:
            return "drive-optical";
        case platform::DRIVE_REMOTE:
            return "folder-remote";
        default:
            return "drive-harddisk";
    }
}

// The icon name of an item by its place in the namespace and its file type.
std::string IconName(LPCITEMIDLIST absolute, bool open) {
    // The depth tells the kind of place: 0 is the desktop, 1 the computer, 2 a drive. Only deeper
    // items need their attributes and file type looked up.
    const int depth = platform::ILCount(absolute);
    if (depth == 0) return "user-desktop";
    if (depth == 1) return "computer";
    const std::string path = platform::SHGetDisplayNameOf(absolute, platform::SHGDN_FORPARSING);
    if (depth == 2) return DriveIconName(path);
    if (platform::SHGetAttributesOf(absolute, platform::SFGAO_FOLDER)) return open ? "folder-open" : "folder";
    // The MIME database works on the host's own file paths, not on the drive-letter form.
    const std::string native = platform::SHNativePathOf(absolute);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(native));
    // The exact type's icon is tried first, then its broader group's. IndexOf draws a page if the
    // theme lacks even the last name returned here.
    if (QIcon::hasThemeIcon(type.iconName())) return type.iconName().toStdString();
    if (QIcon::hasThemeIcon(type.genericIconName())) return type.genericIconName().toStdString();
    return "text-x-generic";
}

// Converts Unix seconds to local date and time; 0 stands for a time that cannot be converted. The
// tm fields count years from 1900 and months from 0, hence the additions.
TDateTime LocalDateTime(int64_t unixSeconds) {
    const time_t t = static_cast<time_t>(unixSeconds);
    tm local{};
    if (!localtime_r(&t, &local)) return 0;
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date)) return 0;
    // tm_sec can be 60 in a leap second, which is not a valid second for the encoder, so it is
    // held at 59.
    TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec < 60 ? local.tm_sec : 59, 0, time);
    return ComposeDateTime(date, time);
}

// The letters come in a fixed order, whatever the order of the bits: a hidden file with the
// archive bit gives "HA".
std::string AttributeLetters(uint32_t attributes) {
    std::string text;
    if (attributes & platform::FILE_ATTRIBUTE_HIDDEN) text += 'H';
    if (attributes & platform::FILE_ATTRIBUTE_SYSTEM) text += 'S';
    if (attributes & platform::FILE_ATTRIBUTE_READONLY) text += 'R';
    if (attributes & 0x800) text += 'C';
    if (attributes & platform::FILE_ATTRIBUTE_ARCHIVE) text += 'A';
    return text;
}

}  // namespace

// The table is indexed by the enumeration's value, so its order must follow the declaration of
// TUtSpecialRootFolder. It has 32 entries and no range check: value 0 gives 29, value 1 gives 26.
// A new enumerator needs an entry at the matching place.
int SpecialFolderCSIDL(TUtSpecialRootFolder Folder) {
    static const int table[] = {29, 26, 10, 30, 25, 31, 23, 22, 24, 49, 3, 33, 0, 16, 17, 6,
                                20, 34, 1,  32, 19, 18, 0,  5,  4,  27, 2, 8,  9, 11, 7,  21};
    return table[Folder];
}

// Identifiers 1 and 29 to 34 need the newer shell. The first table entry, 29, does; the second,
// 26, does not. sfNone is excluded by name because its table entry says nothing about a folder.
bool SpecialFolderNeedsNewShell(TUtSpecialRootFolder Folder) {
    const int csidl = SpecialFolderCSIDL(Folder);
    return Folder != sfNone && (csidl == 1 || (csidl >= 29 && csidl <= 34));
}

// Throws only when both conditions hold; version 4.7 itself passes.
void CheckShellVersionFor(TUtSpecialRootFolder Folder, double Version) {
    if (SpecialFolderNeedsNewShell(Folder) && Version < 4.7) throw EShShellError(110);
}

// The caller owns the list returned and releases it with ILFree. Failure is raised as an
// exception, so the result is not null.
LPITEMIDLIST SpecialFolderLocation(TUtSpecialRootFolder Folder) {
    LPITEMIDLIST list = platform::SHGetSpecialFolderLocation(SpecialFolderCSIDL(Folder));
    if (!list) throw EShShellError(110);
    return list;
}

// Registered on the first call and kept in the static, so later calls return the same number
// without asking the system.
unsigned ShellIDListFormat() {
    static const unsigned format = RegisterClipboardFormat("Shell IDList Array");
    return format;
}

// Works on a clone, so the caller's list stays whole; the caller must free the result.
LPITEMIDLIST ParentIDList(LPCITEMIDLIST list) {
    LPITEMIDLIST copy = ILClone(list);
    ILRemoveLastID(copy);
    return copy;
}

// Sort order for items: folders before others, then names without regard to case. The exact
// comparison at the end separates names such as "a" and "A", which would otherwise count as equal.
// Zero means same kind and same last name, even for items from different folders.
int CompareIDs(LPCITEMIDLIST a, LPCITEMIDLIST b) {
    const bool fa = platform::SHGetAttributesOf(a, platform::SFGAO_FOLDER) != 0;
    const bool fb = platform::SHGetAttributesOf(b, platform::SFGAO_FOLDER) != 0;
    if (fa != fb) return fa ? -1 : 1;
    // A null list or one of size 2 has no last segment to read and is compared as an empty name.
    const std::string na = a && ILGetSize(a) > 2 ? platform::ILSegment(ILFindLastID(a)) : std::string();
    const std::string nb = b && ILGetSize(b) > 2 ? platform::ILSegment(ILFindLastID(b)) : std::string();
    if (const int c = AnsiCompareText(na, nb)) return c;
    return na.compare(nb);
}

// Shortens only names of network paths: "docs on server" becomes "docs" when the path starts with
// two backslashes. The first " on " decides, so "work on hold on server" becomes "work".
std::string ShortNetworkName(const std::string& path, const std::string& displayName) {
    if (path.rfind("\\\\", 0) != 0) return displayName;
    const size_t on = displayName.find(" on ");
    return on == std::string::npos ? displayName : displayName.substr(0, on);
}

// ---- Bound folders ----

TUtBoundFolder::TUtBoundFolder(LPCITEMIDLIST absolute) : FIDList(ILClone(absolute)) {}
// Releases the clone the constructor made; the list passed to the constructor stays the caller's.
TUtBoundFolder::~TUtBoundFolder() {
    ILFree(FIDList);
}

uint32_t TUtBoundFolder::GetAttributesOf(LPCITEMIDLIST relative, uint32_t mask) const {
    // The platform call wants an absolute list, so a temporary one is joined from the folder's own
    // and the relative one, and freed before returning.
    LPITEMIDLIST full = ILCombine(FIDList, relative);
    const uint32_t attrs = platform::SHGetAttributesOf(full, mask);
    ILFree(full);
    return attrs;
}

std::string TUtBoundFolder::GetDisplayNameOf(LPCITEMIDLIST relative, uint32_t flags) const {
    LPITEMIDLIST full = ILCombine(FIDList, relative);
    std::string name = platform::SHGetDisplayNameOf(full, flags);
    ILFree(full);
    return name;
}

// The lists in the vector are relative to this folder and belong to the caller, who frees them one
// by one.
std::vector<LPITEMIDLIST> TUtBoundFolder::EnumObjects(uint32_t flags) const {
    return platform::SHEnumObjects(FIDList, flags);
}

// ---- Items ----

TUtShellItem::TUtShellItem(TUtCustomShellController* AController) : FController(AController) {
    // An item created without a controller makes a private one, since binding folders and reading
    // icons go through it. The flag lets the destructor delete that one and leave a shared
    // controller alone.
    if (!FController) {
        FController = new TUtCustomShellController(nullptr);
        FOwnsController = true;
    }
}

TUtShellItem::TUtShellItem(LPCITEMIDLIST AbsoluteList, TUtCustomShellController* AController)
    : TUtShellItem(AController) {
    FAbsoluteIDList = ILClone(AbsoluteList);
    // The relative list is a separate copy of the last identifier, not a pointer into the absolute
    // list, so the two are freed separately.
    FRelativeIDList = ILCloneFirst(ILFindLastID(FAbsoluteIDList));
    FParentFolder = FController->ParentFolderOf(FAbsoluteIDList);
    // The desktop has no parent, and binding can fail too; the desktop then stands in, so that the
    // name and attribute queries have a folder to ask.
    if (!FParentFolder) FParentFolder = FController->Desktop();
    Path = FController->DisplayNameOf(FParentFolder, FRelativeIDList, platform::SHGDN_FORPARSING);
    DisplayName = ShortNetworkName(
        Path, FController->DisplayNameOf(FParentFolder, FRelativeIDList, platform::SHGDN_NORMAL));
    SetKind(
        FParentFolder->GetAttributesOf(FRelativeIDList, platform::SFGAO_FILESYSTEM | platform::SFGAO_FOLDER));
    IsDesktop = FAbsoluteIDList && ILGetSize(FAbsoluteIDList) == 2;
}

TUtShellItem::~TUtShellItem() {
    ILFree(FAbsoluteIDList);
    ILFree(FRelativeIDList);
    FParentFolder.reset();
    if (FOwnsController) delete FController;
}

// IsFolder and IsFile are set only for items in the file system. A purely virtual folder leaves
// all three flags false; IsShellFolder is the question that covers it.
void TUtShellItem::SetKind(uint32_t Attributes) {
    IsFileSystem = (Attributes & platform::SFGAO_FILESYSTEM) != 0;
    IsFolder = IsFileSystem && (Attributes & platform::SFGAO_FOLDER);
    IsFile = IsFileSystem && !IsFolder;
}

// Takes ownership of both lists and frees the old ones first, so the item's own lists must not be
// passed in. Path, names and parent folder are left as they were and are the caller's to update.
void TUtShellItem::SetIDLists(LPITEMIDLIST Absolute, LPITEMIDLIST Relative) {
    ILFree(FAbsoluteIDList);
    ILFree(FRelativeIDList);
    FAbsoluteIDList = Absolute;
    FRelativeIDList = Relative;
    IsDesktop = FAbsoluteIDList && ILGetSize(FAbsoluteIDList) == 2;
}

void TUtShellItem::Assign(const TUtShellItem& Source) {
    // The clones are made before SetIDLists frees anything, so both items end up with lists of
    // their own.
    SetIDLists(ILClone(Source.FAbsoluteIDList), ILClone(Source.FRelativeIDList));
    // The parent is bound through this item's controller, as the source may belong to another one.
    // The cached fields below are copied as they are, including a -1, so details not yet read in
    // the source are read here when first asked for.
    FParentFolder = FController->ParentFolderOf(FAbsoluteIDList);
    if (!FParentFolder) FParentFolder = FController->Desktop();
    Path = Source.Path;
    DisplayName = Source.DisplayName;
    TypeName = Source.TypeName;
    IsDesktop = Source.IsDesktop;
    IsFileSystem = Source.IsFileSystem;
    IsFolder = Source.IsFolder;
    IsFile = Source.IsFile;
    Details.Assign(const_cast<TStringList*>(&Source.Details));
    FSize = Source.FSize;
    FModified = Source.FModified;
    FDosDateTime = Source.FDosDateTime;
    FAttributes = Source.FAttributes;
    FAttributeText = Source.FAttributeText;
    FImageIndex = Source.FImageIndex;
    FSelectedIndex = Source.FSelectedIndex;
    FOverlayIndex = Source.FOverlayIndex;
}

void TUtShellFolder::Assign(const TUtShellItem& Source) {
    TUtShellItem::Assign(Source);
    // Level and InsertedAncestor exist only in folders; with a plain item as the source this
    // folder keeps its own values.
    if (const auto* folder = dynamic_cast<const TUtShellFolder*>(&Source)) {
        Level = folder->Level;
        InsertedAncestor = folder->InsertedAncestor;
    }
}

bool TUtShellItem::Open() {
    // Items without a path or outside the file system are turned down before the shell is asked.
    if (Path.empty() || !IsFileSystem) return false;
    platform::SHELLEXECUTEINFO info;
    info.fMask = 12;
    info.lpFile = Path;
    info.nShow = platform::SW_SHOWNORMAL;
    return platform::ShellExecuteEx(&info);
}

// Asks the parent folder anew on each call, so the answer is not cached with the details. The
// desktop is answered with false right away when the caller wishes so, and an item without a
// parent or relative list gives false too.
bool TUtShellItem::AskParent(uint32_t bit, bool falseForDesktop) const {
    if (falseForDesktop && IsDesktop) return false;
    if (!FParentFolder || !FRelativeIDList) return false;
    return (FParentFolder->GetAttributesOf(FRelativeIDList, bit) & bit) != 0;
}

bool TUtShellItem::CanRename() const {
    return AskParent(platform::SFGAO_CANRENAME, true);
}
bool TUtShellItem::HasSubFolder() const {
    return AskParent(platform::SFGAO_HASSUBFOLDER, true);
}
bool TUtShellItem::IsCompressed() const {
    return AskParent(platform::SFGAO_COMPRESSED, true);
}
bool TUtShellItem::IsHidden() const {
    return AskParent(platform::SFGAO_HIDDEN, true);
}
bool TUtShellItem::IsLink() const {
    return AskParent(platform::SFGAO_LINK, true);
}
bool TUtShellItem::IsShared() const {
    // Passing false lets the desktop be asked like other items; IsShellFolder does the same, while
    // the tests above rule it out.
    return AskParent(platform::SFGAO_SHARE, false);
}
bool TUtShellItem::IsShellFolder() const {
    return AskParent(platform::SFGAO_FOLDER, false);
}

// Only the three image indexes are kept; the name and attributes that ItemInfo also delivers are
// dropped.
void TUtShellItem::ReadItemInfo() {
    std::string name;
    uint32_t attrs = 0;
    FController->ItemInfo(FAbsoluteIDList, FImageIndex, name, attrs, FSelectedIndex, FOverlayIndex);
}

int TUtShellItem::ImageIndex() {
    if (FImageIndex == -1) ReadItemInfo();
    return FImageIndex;
}

int TUtShellItem::SelectedIndex() {
    // FImageIndex is the mark for all three indexes, since one read fills them together.
    // FOverlayIndex could not serve, because -1 there is also the answer for an item without an
    // overlay.
    if (FImageIndex == -1) ReadItemInfo();
    return FSelectedIndex;
}

int TUtShellItem::OverlayIndex() {
    if (FImageIndex == -1) ReadItemInfo();
    return FOverlayIndex;
}

// Fills size, time and attributes in one go. Each way out sets FSize, which takes away the -1
// mark, so an item that cannot be read is not tried again at the next request. On failure the size
// is 0 and the other fields keep their values.
void TUtShellItem::LoadDetails() {
    if (!IsFileSystem) {
        FSize = 0;
        return;
    }
    platform::TShellFindData data;
    if (platform::SHGetFindData(FAbsoluteIDList, data)) {
        const bool directory = (data.Attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
        FSize = directory ? 0 : static_cast<int64_t>(data.Size);
        // The file data outranks the attribute query that SetKind used.
        if (directory) IsFolder = true;
        FModified = LocalDateTime(data.ModifiedUnix);
        FDosDateTime = DateTimeToFileDate(FModified);
        // A time that packs to 0 leaves FDosDateTime at 0, while Modified then shows the current
        // time.
        if (FDosDateTime == 0) FModified = Now();
        FAttributes = data.Attributes;
        FAttributeText = AttributeLetters(FAttributes);
        return;
    }
    // Not readable through the namespace: ask the folder listing for the path.
    platform::WIN32_FIND_DATA found;
    const platform::HANDLE h = platform::FindFirstFile(Path, found);
    if (h == platform::INVALID_HANDLE_VALUE) {
        FSize = 0;
        return;
    }
    // The search is closed at once, since the first match already holds the data.
    platform::FindClose(h);
    // The size comes in two 32-bit halves. A high part of 1 and a low part of 5 make 4294967301;
    // the cast to 64 bits has to come before the shift.
    FSize = static_cast<int64_t>((uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
    FModified = LocalDateTime(platform::FileTimeToUnixTime(found.ftLastWriteTime));
    FDosDateTime = DateTimeToFileDate(FModified);
    FAttributes = found.dwFileAttributes;
    FAttributeText = AttributeLetters(FAttributes);
}

int64_t TUtShellItem::Size() {
    if (FSize == -1) LoadDetails();
    return FSize;
}

TDateTime TUtShellItem::Modified() {
    // FSize is the mark for the time and attribute fields as well, so whichever of these getters
    // is called first loads them all.
    if (FSize == -1) LoadDetails();
    return FModified;
}

int32_t TUtShellItem::DosDateTime() {
    if (FSize == -1) LoadDetails();
    return FDosDateTime;
}

uint32_t TUtShellItem::Attributes() {
    if (FSize == -1) LoadDetails();
    return FAttributes;
}

std::string TUtShellItem::AttributeText() {
    if (FSize == -1) LoadDetails();
    return FAttributeText;
}

// ---- Lists ----

void TUtShellItemList::Clear() {
    // The list owns its items, so pointers handed out by Items are dead after this call.
    for (TUtShellItem* item : FItems) delete item;
    FItems.clear();
}

// An index outside the list gives null instead of an error, so callers must test the result.
TUtShellItem* TUtShellItemList::Items(int Index) const {
    return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)] : nullptr;
}

// Passes ownership to the list and points the item back to it; the result is the item's index.
int TUtShellItemList::Add(TUtShellItem* Item) {
    Item->OwnerList = this;
    FItems.push_back(Item);
    return Count() - 1;
}

void TUtShellFolderList::Clear() {
    for (TUtShellFolder* item : FItems) delete item;
    FItems.clear();
}

TUtShellFolder* TUtShellFolderList::Items(int Index) const {
    return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)] : nullptr;
}

int TUtShellFolderList::Add(TUtShellFolder* Item) {
    FItems.push_back(Item);
    return Count() - 1;
}

// ---- Controller ----

TUtCustomShellController::TUtCustomShellController(TComponent* AOwner) : TShComponent(AOwner) {
    LPITEMIDLIST desktop = platform::SHGetSpecialFolderLocation(platform::CSIDL_DESKTOP);
    FDesktop = std::make_shared<TUtBoundFolder>(desktop);
    // The bound folder holds its own clone, so the list obtained above can go.
    ILFree(desktop);
    ShellIDListFormat();
    RegisterClipboardFormat("FileContents");
    RegisterClipboardFormat("FileGroupDescriptor");
}

TUtCustomShellController::~TUtCustomShellController() {
    // Done in the destructor's body, while the controller's members still exist for the items that
    // point to it.
    FItemList.Clear();
}

// The lists belong to the process and are shared by all controllers, so a view must not free them.
TImageList* TUtCustomShellController::SmallImages() const {
    return &SystemImages().Small;
}
TImageList* TUtCustomShellController::LargeImages() const {
    return &SystemImages().Large;
}

// Takes the codes ItemInfo puts in OverlayIndex, 0 for shared and 1 for a link, and gives the
// emblem's place in the same two lists. Other codes give -1.
int TUtCustomShellController::OverlayImage(int Overlay) const {
    if (Overlay == 0) return SystemImages().IndexOf("emblem-shared", true);
    if (Overlay == 1) return SystemImages().IndexOf("emblem-symbolic-link", true);
    return -1;
}

int TUtCustomShellController::MultipleItemsImage() const {
    return SystemImages().IndexOf(QIcon::hasThemeIcon("document-multiple") ? "document-multiple"
                                                                           : "edit-copy");
}

LPITEMIDLIST TUtCustomShellController::ParsePath(const std::string& Path) const {
    // Paths over 260 characters are turned down with null before parsing; a list that is returned
    // belongs to the caller.
    if (Path.size() > 260) return nullptr;
    return platform::SHParseDisplayName(Path);
}

// Gives null without a folder to start from or when the joined list does not name a folder. The
// combined list is freed in either case, as a bound folder keeps a clone.
IShellFolder TUtCustomShellController::BindFolder(const IShellFolder& Folder, LPCITEMIDLIST Relative) const {
    if (!Folder) return nullptr;
    LPITEMIDLIST full = ILCombine(Folder->IDList(), Relative);
    IShellFolder bound;
    if (platform::SHGetAttributesOf(full, platform::SFGAO_FOLDER))
        bound = std::make_shared<TUtBoundFolder>(full);
    ILFree(full);
    return bound;
}

IShellFolder TUtCustomShellController::ParentFolderOf(LPCITEMIDLIST Absolute) const {
    if (!Absolute || ILGetSize(Absolute) <= 2) return nullptr;
    LPITEMIDLIST parent = ParentIDList(Absolute);
    IShellFolder folder;
    // An item directly below the desktop gets the controller's one desktop folder instead of a new
    // object.
    if (ILGetSize(parent) == 2) {
        folder = FDesktop;
    } else if (platform::SHGetAttributesOf(parent, platform::SFGAO_FOLDER)) {
        folder = std::make_shared<TUtBoundFolder>(parent);
    }
    ILFree(parent);
    return folder;
}

std::string TUtCustomShellController::DisplayNameOf(const IShellFolder& Folder, LPCITEMIDLIST Relative,
                                                    uint32_t Flags) const {
    return Folder ? Folder->GetDisplayNameOf(Relative, Flags) : std::string();
}

void TUtCustomShellController::ItemInfo(LPCITEMIDLIST Absolute, int& ImageIndex, std::string& DisplayName,
                                        uint32_t& Attributes, int& SelectedIndex, int& OverlayIndex) const {
    Attributes = platform::SHGetAttributesOf(
        Absolute, platform::SFGAO_FOLDER | platform::SFGAO_SHARE | platform::SFGAO_LINK);
    DisplayName = platform::SHGetDisplayNameOf(Absolute, platform::SHGDN_NORMAL);
    ImageIndex = SystemImages().IndexOf(IconName(Absolute, false));
    if (ImageIndex == 2 && GenericIconIndex != -1) ImageIndex = GenericIconIndex;
    // Folders have a second icon for the selected state, their open form. Other items use the same
    // index for both.
    SelectedIndex =
        (Attributes & platform::SFGAO_FOLDER) ? SystemImages().IndexOf(IconName(Absolute, true)) : ImageIndex;
    // An item that is both shared and a link shows the shared emblem, as only one overlay fits the
    // index.
    OverlayIndex = (Attributes & platform::SFGAO_SHARE) ? 0 : (Attributes & platform::SFGAO_LINK) ? 1 : -1;
}

void TUtCustomShellController::Enumerate(LPCITEMIDLIST Folder, TUtEnumerateMode Mode, uint32_t ExtraFlags,
                                         const TAcceptItem& Accept) {
    IShellFolder folder;
    // Binding goes through the parent first and then from the desktop with the whole list. If both
    // fail, or the list is null or empty, the desktop itself is enumerated.
    if (Folder && ILGetSize(Folder) > 2) {
        IShellFolder parent = ParentFolderOf(Folder);
        if (parent) folder = BindFolder(parent, ILFindLastID(Folder));
        if (!folder) folder = BindFolder(FDesktop, Folder);
    }
    if (!folder) folder = FDesktop;
    // Folders are included in all modes. A list adds files by itself and hidden items on request;
    // a tree adds either only when ExtraFlags ask for it; a combo ignores ExtraFlags.
    uint32_t flags = platform::SHCONTF_FOLDERS;
    if (Mode == emTree)
        flags |= ExtraFlags & (platform::SHCONTF_NONFOLDERS | platform::SHCONTF_INCLUDEHIDDEN);
    if (Mode == emList)
        flags |= platform::SHCONTF_NONFOLDERS | (ExtraFlags & platform::SHCONTF_INCLUDEHIDDEN);
    for (LPITEMIDLIST id : folder->EnumObjects(flags)) {
        // Tree and combo callbacks receive a TUtShellFolder behind the base pointer, list
        // callbacks a plain item.
        TUtShellItem* item = Mode == emList ? new TUtShellItem(this) : new TUtShellFolder(this);
        // Both lists are new copies that the item takes over, which is why id can be freed at the
        // end of the round.
        item->SetIDLists(ILCombine(folder->IDList(), id), ILClone(id));
        item->SetParentFolder(folder);
        item->Path = folder->GetDisplayNameOf(id, platform::SHGDN_FORPARSING);
        item->SetKind(folder->GetAttributesOf(id, platform::SFGAO_FOLDER | platform::SFGAO_FILESYSTEM));
        item->DisplayName =
            ShortNetworkName(item->Path, folder->GetDisplayNameOf(id, platform::SHGDN_NORMAL));
        if (Mode == emCombo) item->ReadItemInfo();
        // Returning true means the callback has taken the item over and must see to its deletion.
        // Without a callback, or when it returns false, the item is deleted here.
        if (!Accept || !Accept(item)) delete item;
        ILFree(id);
    }
}

// ---- The items' context menu ----

uint32_t TUtCustomShellController::ContextMenuFlags(bool AllowRename, bool ExtendedMenu) {
    uint32_t flags = CMF_EXPLORE;
    if (AllowRename) flags |= CMF_CANRENAME;
    // GetKeyState is negative while the key is held down, so the extended verbs need both the
    // option and the Shift key.
    if (ExtendedMenu && GetKeyState(VK_SHIFT) < 0) flags |= CMF_EXTENDEDVERBS;
    return flags;
}

int TUtCustomShellController::ShowContextMenu(TComponent* View, const IShellFolder& Parent, int X, int Y,
                                              const std::vector<LPCITEMIDLIST>& Items, uint32_t Flags) const {
    // -1 is also the result when the menu is closed without a choice.
    if (!Parent || Items.empty()) return -1;
    // The paths are copied out before the menu opens, so the actions afterwards no longer read the
    // caller's ID lists.
    std::vector<std::string> paths;
    for (LPCITEMIDLIST item : Items)
        paths.push_back(Parent->GetDisplayNameOf(item, platform::SHGDN_FORPARSING));
    int chosen = -1;
    auto menu = std::make_unique<TPopupMenu>(View);
    // The handlers only note the command in chosen, captured by reference; the variable is
    // declared before the menu and so outlives it. The work is done after Popup has returned.
    const auto add = [&](const std::string& Caption, int Command) {
        menu->Items()->Add(
            NewItem(menu.get(), Caption, 0, [&chosen, Command](TObject*) { chosen = Command; }));
    };
    add("&Open", cmdOpen);
    if (Flags & CMF_CANRENAME) add("Rena&me", cmdRename);
    add("&Delete", cmdDelete);
    menu->Popup(X, Y);
    switch (chosen) {
        case cmdOpen:
            for (const auto& path : paths) {
                if (path.empty()) continue;
                platform::SHELLEXECUTEINFO info;
                info.lpFile = path;
                info.nShow = platform::SW_SHOWNORMAL;
                platform::ShellExecuteEx(&info);
            }
            break;
        case cmdDelete:
            for (const auto& path : paths)
                if (!path.empty()) platform::MoveToTrash(path);
            break;
        // Rename is not carried out here: the command goes back to the caller, whose view has the
        // name to edit.
        default:
            break;
    }
    // Tells which command was picked, not whether it succeeded for all of the items.
    return chosen;
}

}  // namespace sysutil
