/*
 * Fills and links the drive, directory and file lists. A choice travels one way: TDriveComboBox
 * passes a drive to its DirList, which reads the folder, then passes the directory to its FileList
 * and DirLabel. Assigning a link passes nothing on by itself; the next change of drive or
 * directory does. Folder contents come from ListFolder, and the path logic expects a drive letter
 * form.
 */
#include "framework/stdctrls/FileCtrl.h"

#include <algorithm>

#include "framework/core/SysUtils.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Volume.h"

namespace framework {

namespace {

// Entries of a folder matching a mask: folders or files, "." and ".." left out.
std::vector<std::string> ListFolder(const std::string& Dir, const std::string& Mask, bool Folders) {
    std::vector<std::string> r;
    std::string base = platform::IncludeTrailingBackslash(Dir);
    platform::WIN32_FIND_DATA fd;
    platform::HANDLE h = platform::FindFirstFile(base + Mask, fd);
    // No match and an unreadable folder look the same to the caller: an empty list.
    if (h == platform::INVALID_HANDLE_VALUE) return r;
    do {
        bool dir = (fd.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The search returns files and folders alike, so the unwanted kind is dropped here;
        // continue still goes on to FindNextFile.
        if (dir != Folders || fd.cFileName == "." || fd.cFileName == "..") continue;
        r.push_back(fd.cFileName);
    } while (platform::FindNextFile(h, fd));
    platform::FindClose(h);
    return r;
}

std::vector<std::string> SplitPath(const std::string& Path) {
    // "D:\DOCS\OLD" -> "D:\", "DOCS", "OLD"
    std::vector<std::string> parts;
    // Too short to hold a drive, so there are no parts and the directory list gets no path levels.
    if (Path.size() < 2) return parts;
    parts.push_back(Path.substr(0, 2) + "\\");
    // Starts behind "D:\"; for a bare "D:" the loop does not run and the root is the only part.
    size_t start = 3;
    while (start < Path.size()) {
        size_t e = Path.find('\\', start);
        std::string p = Path.substr(start, e == std::string::npos ? std::string::npos : e - start);
        // Empty pieces are dropped, so a doubled or trailing backslash adds no level.
        if (!p.empty()) parts.push_back(p);
        if (e == std::string::npos) break;
        start = e + 1;
    }
    return parts;
}

// A root such as "D:\" already ends in a backslash and gets no second one.
std::string JoinPath(const std::string& Dir, const std::string& Name) {
    return platform::IncludeTrailingBackslash(Dir) + Name;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TFileListBox::TFileListBox(TComponent* AOwner) : TCustomListBox(AOwner) {
    SetSorted(true);
}

// Reads the folder even when the directory is unchanged.
void TFileListBox::SetDirectory(const std::string& Value) {
    FDirectory = Value;
    Update();
}

void TFileListBox::SetMask(const std::string& Value) {
    FMask = Value.empty() ? "*.*" : Value;
    Update();
}

// Overrides the inherited Update, so a call made through a base class reads the disk again too.
// Each mask is searched separately and the results are merged.
void TFileListBox::Update() {
    Items().BeginUpdate();
    Clear();
    if (!FDirectory.empty()) {
        std::vector<std::string> names;
        size_t start = 0;
        // With "*.txt; *.doc" the first mask ends at 5 and the next starts at 6, its blank
        // trimmed. The <= allows for a trailing ";", where start equals the size and the empty
        // piece is skipped.
        while (start <= FMask.size()) {
            size_t semi = FMask.find(';', start);
            std::string m =
                Trim(FMask.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
            if (!m.empty())
                for (const std::string& n : ListFolder(FDirectory, m, false))
                    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
            if (semi == std::string::npos) break;
            start = semi + 1;
        }
        for (const std::string& n : names) Items().Add(n);
    }
    Items().EndUpdate();
    TCustomListBox::Update();
}

std::string TFileListBox::FileName() const {
    if (FItemIndex < 0) return "";
    return JoinPath(FDirectory, FList.Items[static_cast<size_t>(FItemIndex)].Text);
}

void TFileListBox::Click() {
    TCustomListBox::Click();
    // Raised after the inherited click handling, so a handler can read FileName for the clicked
    // item.
    if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------------------------

TDirectoryListBox::TDirectoryListBox(TComponent* AOwner) : TCustomListBox(AOwner) {
    FItemHeight = 16;  // room for the folder pictures
}

int TDirectoryListBox::ItemLevel(int Index) const {
    if (Index < 0) return 0;
    // In "D:\DOCS" FLevels is 2: the items 0 and 1 have levels 0 and 1, and all subfolders share
    // level 2.
    return std::min(Index, FLevels);
}

int TDirectoryListBox::ItemTextLeft(int Index) const {
    // A margin of 2, the indent, the 16 pixel picture and a gap of 4: level 2 starts at 42.
    return 2 + ItemLevel(Index) * kLevelIndent + 16 + 4;
}

namespace {
// A 16 by 13 folder picture with its top left at (X, Y): closed, or open with its front tilted.
void DrawFolderPicture(TCanvas& C, int X, int Y, bool Open) {
    // TColor keeps red in the lowest byte, so 0x0000C0F0 is an amber.
    const TColor body = TColor(0x0000C0F0), dark = TColor(0x00007090), light = TColor(0x0080E0FF);
    C.Pen.Color = dark;
    C.Pen.Style = psSolid;
    C.Brush.Style = bsSolid;
    C.Brush.Color = body;
    // The tab and the back.
    C.Polygon({{X, Y + 2},
               {X + 1, Y + 1},
               {X + 5, Y + 1},
               {X + 6, Y + 2},
               {X + 14, Y + 2},
               {X + 14, Y + 12},
               {X, Y + 12}});
    if (!Open) {
        C.Pen.Color = light;
        C.MoveTo(X + 1, Y + 4);
        C.LineTo(X + 14, Y + 4);
        return;
    }
    // The open front, tilted towards the viewer.
    C.Brush.Color = light;
    C.Polygon({{X + 3, Y + 5}, {X + 16, Y + 5}, {X + 13, Y + 12}, {X, Y + 12}});
}
}  // namespace

void TDirectoryListBox::DrawItem(int Index, const TRect& Rect, TOwnerDrawState State) {
    // An assigned handler takes over the whole row.
    if (OnDrawItem) {
        TCustomListBox::DrawItem(Index, Rect, State);
        return;
    }
    TCanvas& c = Canvas();
    // The row in the list's colour; only the name is highlighted when selected.
    const TColor textBack = c.Brush.Color, textColour = c.Font.Color;
    c.Brush.Color = FColor;
    c.FillRect(Rect);
    // Checked after the fill, so a row without an item still gets its background.
    if (!FList.Valid(Index)) return;
    const int left = Rect.Left + 2 + ItemLevel(Index) * kLevelIndent;
    DrawFolderPicture(c, left, Rect.Top + (Rect.Height() - 13) / 2, ItemOpen(Index));
    const std::string& text = FList.Items[static_cast<size_t>(Index)].Text;
    const int textLeft = Rect.Left + ItemTextLeft(Index);
    // The highlight reaches 2 pixels past the text on each side but not beyond the row. The
    // function needs its namespace because the parameter Rect hides it.
    TRect textRect = framework::Rect(textLeft - 2, Rect.Top,
                                     std::min(Rect.Right, textLeft + c.TextWidth(text) + 2), Rect.Bottom);
    // The row fill and the folder picture have both changed the brush, so the saved colour goes
    // back before the text.
    c.Brush.Color = textBack;
    c.Font.Color = textColour;
    c.TextRect(textRect, textLeft, Rect.Top + (Rect.Height() - c.TextHeight(text)) / 2, text);
}

// Drops a link when its control goes away, so SetDirectory does not call a control that is gone.
void TDirectoryListBox::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomListBox::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    if (AComponent == FileList) FileList = nullptr;
    if (AComponent == DirLabel) DirLabel = nullptr;
}

// Position decides the meaning: items below FLevels are rebuilt from the path, later ones are
// subfolders of FDirectory. In "D:\DOCS\OLD" item 1 gives "D:\DOCS". The items must therefore stay
// in the order ReadDirectory adds them.
std::string TDirectoryListBox::GetItemPath(int Index) const {
    if (!FList.Valid(Index)) return "";
    std::vector<std::string> parts = SplitPath(FDirectory);
    if (Index < FLevels) {
        std::string p = parts[0];
        for (int i = 1; i <= Index; ++i) p = JoinPath(p, parts[static_cast<size_t>(i)]);
        return p;
    }
    return JoinPath(FDirectory, FList.Items[static_cast<size_t>(Index)].Text);
}

void TDirectoryListBox::SetDirectory(const std::string& Value) {
    std::string dir = Value;
    // Brings the path to one form before comparing: "d:" becomes "D:\" and "d:\docs\" becomes
    // "D:\docs". A root keeps its backslash through the size test, and only the drive letter
    // changes case.
    if (dir.size() == 2 && dir[1] == ':') dir += '\\';
    while (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
    if (!dir.empty()) dir[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(dir[0])));
    // The same directory causes no reading and no OnChange.
    if (dir == FDirectory) return;
    FDirectory = dir;
    ReadDirectory();
    if (FileList) FileList->SetDirectory(FDirectory);
    if (DirLabel) DirLabel->SetCaption(FDirectory);
    // Comes last, so a handler finds the lists and the label already up to date.
    if (OnChange) OnChange(this);
}

void TDirectoryListBox::SetDrive(char Value) {
    // Staying on the same drive keeps the current folder; another drive opens at its root. The
    // letter is compared as given with the stored capital.
    if (Value == Drive()) return;
    SetDirectory(std::string(1, Value) + ":\\");
}

void TDirectoryListBox::ReadDirectory() {
    Items().BeginUpdate();
    Clear();
    std::vector<std::string> parts = SplitPath(FDirectory);
    FLevels = static_cast<int>(parts.size());
    for (const std::string& p : parts) Items().Add(p);
    std::vector<std::string> subs = ListFolder(FDirectory, "*.*", true);
    for (const std::string& s : subs) Items().Add(s);
    Items().EndUpdate();
    // Selects the open folder itself, the last path item.
    SetItemIndex(FLevels - 1);
}

void TDirectoryListBox::OpenCurrent() {
    // Opening a path item leads back up; opening the current folder changes nothing, as
    // SetDirectory returns early.
    if (FItemIndex >= 0) SetDirectory(GetItemPath(FItemIndex));
}

void TDirectoryListBox::DblClick() {
    // A single click only selects; the directory changes on a double click.
    OpenCurrent();
    // Runs second, so whatever it triggers sees the new directory.
    TCustomListBox::DblClick();
}

void TDirectoryListBox::KeyPress(char& Key) {
    // The inherited handling sees the key first and may change it before Enter is tested.
    TCustomListBox::KeyPress(Key);
    if (Key == '\r') {
        OpenCurrent();
        // Marks Enter as used up.
        Key = 0;
    }
}

// ---------------------------------------------------------------------------------------------

TDriveComboBox::TDriveComboBox(TComponent* AOwner) : TCustomComboBox(AOwner) {
    SetStyle(csDropDownList);
    BuildList();
}

void TDriveComboBox::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomComboBox::Notification(AComponent, Operation);
    // Without this SetDrive would go on calling a directory list that is gone.
    if (Operation == opRemove && AComponent == DirList) DirList = nullptr;
}

void TDriveComboBox::BuildList() {
    Clear();
    for (const platform::TDriveRecord& d : platform::GetDriveMap()) {
        // The volume's own label, as every other list of drives shows it: the map's, an image's or
        // the file system's.
        std::string label;
        if (!platform::GetVolumeInformation(std::string(1, d.Letter) + ":\\", &label, nullptr, nullptr,
                                            nullptr, nullptr))
            label.clear();
        std::string text =
            std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(d.Letter)))) + ":";
        // The drive letter must stay the first character, because the other methods read it from
        // there.
        if (!label.empty()) text += " [" + label + "]";
        Items().Add(text);
    }
    // Only a box without a drive picks one here; a later rebuild keeps the chosen letter.
    if (FDrive == 0 && Items().Count() > 0) {
        // The current folder's drive, as a new drive box shows it; the first drive without one.
        const std::string current = platform::GetCurrentDirectory();
        FDrive = static_cast<char>(std::toupper(static_cast<unsigned char>(Items()[0][0])));
        for (int i = 0; i < Items().Count() && !current.empty(); ++i)
            if (std::toupper(static_cast<unsigned char>(Items()[i][0])) ==
                std::toupper(static_cast<unsigned char>(current[0])))
                FDrive = static_cast<char>(std::toupper(static_cast<unsigned char>(current[0])));
    }
    // Found by letter, since a rebuilt map may have moved the drive to another position.
    for (int i = 0; i < Items().Count(); ++i)
        if (std::toupper(static_cast<unsigned char>(Items()[i][0])) == FDrive) SetItemIndex(i);
}

void TDriveComboBox::SetDrive(char Value) {
    Value = static_cast<char>(std::toupper(static_cast<unsigned char>(Value)));
    int found = -1;
    for (int i = 0; i < Items().Count(); ++i)
        if (std::toupper(static_cast<unsigned char>(Items()[i][0])) == Value) found = i;
    // A letter that is not in the list leaves everything as it was, without OnChange.
    if (found < 0) return;
    // Set before the selection, so that a Change caused by SetItemIndex finds the same letter and
    // does not come back here.
    FDrive = Value;
    if (found != FItemIndex) SetItemIndex(found);
    // Also reached when the drive is already current, which lets a newly linked directory list
    // catch up.
    if (DirList) DirList->SetDrive(Value);
    if (OnChange) OnChange(this);
}

void TDriveComboBox::Change() {
    // A drive chosen from the list (the selection notice) becomes the drive.
    if (FItemIndex >= 0) {
        char d = static_cast<char>(std::toupper(static_cast<unsigned char>(Items()[FItemIndex][0])));
        // An equal letter means the selection only followed FDrive, so there is nothing to pass
        // on.
        if (d != FDrive) {
            SetDrive(d);
            return;
        }
    }
}

}  // namespace framework
