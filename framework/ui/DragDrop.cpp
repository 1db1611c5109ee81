/*
 * Carries data objects from drop sources to the drop targets registered on windows, and takes in
 * drags that other programs bring. DoDragDrop either steps through the pointer moves a driver
 * hands out, calling source and targets itself, or, with no driver set, turns the data into MIME
 * data and lets Qt run the drag. In the other direction, ExternalDragEvent wraps a Qt event's MIME
 * data in a data object and calls the window's target. Both directions look targets up in one map
 * by window handle. The map, the driver, the current external drag and the running drag's picture
 * are process-wide state with no locking.
 */
#include "framework/ui/DragDrop.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

#include <map>
#include <string>
#include <vector>

#include "framework/ui/Clipbrd.h"
#include "framework/ui/Graphics.h"
#include "framework/ui/Windows.h"
#include "framework/ui/WindowsImpl.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

namespace framework {

using namespace platform;

namespace {

// The map shares ownership of the targets, so a registered target lives at least until
// RevokeDragDrop erases its entry.
std::map<HWND, std::shared_ptr<IDropTarget>>& Targets() {
    static std::map<HWND, std::shared_ptr<IDropTarget>> targets;
    return targets;
}

TDragDriver& Driver() {
    static TDragDriver driver;
    return driver;
}

// Null when the window has no target, which callers treat as a place where nothing can drop. The
// plain pointer does not keep the target alive, so it is looked up anew for each use instead of
// being stored across calls.
IDropTarget* TargetOf(HWND Wnd) {
    const auto it = Targets().find(Wnd);
    return it == Targets().end() ? nullptr : it->second.get();
}

// Every format the data object offers, as MIME data.
QMimeData* MimeDataOf(IDataObject& Data) {
    // Returned to the caller, who hands it to QDrag, which takes ownership. If the formats cannot
    // be listed the result is empty, not null.
    auto* mime = new QMimeData;
    std::shared_ptr<IEnumFORMATETC> formats;
    if (Data.EnumFormatEtc(DATADIR_GET, formats) != S_OK || !formats) return mime;
    FORMATETC format;
    uint32_t fetched = 0;
    for (;;) {
        // The fetched count ends the loop, not the result code. It is set on each call, also when
        // the list is at its end.
        formats->Next(1, &format, &fetched);
        if (fetched == 0) break;
        STGMEDIUM medium;
        // A format that is listed but cannot be delivered in memory is passed over; the others
        // still go out.
        if (Data.GetData(format, medium) != S_OK || !medium.hGlobal) continue;
        const std::vector<uint8_t>& bytes = *medium.hGlobal;
        const QByteArray block(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qsizetype>(bytes.size()));
        if (format.cfFormat == CF_TEXT) {
            std::string text(bytes.begin(), bytes.end());
            // The block may hold a terminating zero and more bytes behind it. Cutting at the first
            // zero keeps them out of the MIME text: the bytes "abc", 0 become "abc".
            if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
            mime->setText(QString::fromStdString(AnsiToUtf8(text)));
            continue;
        }
        mime->setData(QString::fromStdString(ClipboardFormatMimeType(format.cfFormat)), block);
        // The raw block has just been stored under the format's own name. The same names also go
        // out as file URLs, for programs that do not know that format.
        if (format.cfFormat == CF_HDROP) {
            std::vector<std::string> names;
            QList<QUrl> urls;
            if (ReadFileDropList(bytes.data(), bytes.size(), names)) {
                for (const auto& name : names) {
                    std::string native;
                    // A URL needs a native path, so names that do not resolve to an existing file
                    // are missing from the URLs, though they are still in the raw block.
                    if (ResolveExistingPath(name, native))
                        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(native)));
                }
            }
            mime->setUrls(urls);
        }
    }
    return mime;
}

// Walks over its own list of formats, so an enumerator stays usable after the data object it came
// from is gone.
class TFormatList : public IEnumFORMATETC {
public:
    TFormatList(std::vector<FORMATETC> Formats, uint32_t Position)
        : FFormats(std::move(Formats)), FPosition(Position) {}
    // S_OK means that the full Count was delivered. With three formats and the position at 2, a
    // request for two records gives one, sets Fetched to 1 and returns S_FALSE. Fetched may be
    // null.
    HRESULT Next(uint32_t Count, FORMATETC* Records, uint32_t* Fetched) override {
        uint32_t n = 0;
        while (n < Count && FPosition < FFormats.size()) Records[n++] = FFormats[FPosition++];
        if (Fetched) *Fetched = n;
        return n == Count ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t Count) override {
        // The sum is made in size_t and capped at the end of the list, so Next can index without a
        // further check. From position 1 in a list of 3, Skip(5) gives min(3, 6) = 3.
        FPosition = std::min<size_t>(FFormats.size(), size_t(FPosition) + Count);
        return FPosition < FFormats.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        FPosition = 0;
        return S_OK;
    }
    // The copy starts at the current position, not at the beginning, and moves independently from
    // then on.
    HRESULT Clone(std::shared_ptr<IEnumFORMATETC>& Result) override {
        Result = std::make_shared<TFormatList>(FFormats, FPosition);
        return S_OK;
    }

private:
    std::vector<FORMATETC> FFormats;
    uint32_t FPosition;
};

// What another program's drag carries, in the formats of this program's drop targets.
class TMimeDataObject : public IDataObject {
public:
    // Takes what it needs out of Mime here and keeps no reference to it. This matters because the
    // object is held from one drag event to the next, while the MIME data belongs to the event's
    // source. The formats are added in the order file list, ID lists, text, which is also the
    // order they are enumerated in.
    explicit TMimeDataObject(const QMimeData& Mime) {
        std::vector<std::string> paths;
        for (const QUrl& url : Mime.urls()) {
            // Web addresses and the like have no place in a file list. A local file with no
            // Windows path is dropped below, where the conversion gives an empty string.
            if (!url.isLocalFile()) continue;
            const std::string path = NativeToWindowsPath(url.toLocalFile().toStdString());
            if (!path.empty()) paths.push_back(path);
        }
        if (!paths.empty()) {
            // The file-drop list: the offset of the names (20) in a 20-byte header, the names.
            std::vector<uint8_t> block(20, 0);
            // The offset is stored low byte first, so 20 fits in the first byte and the rest of
            // the header stays zero. Names end with a zero byte and one more zero closes the list:
            // the single name D:\a.txt takes 20 + 8 + 1 + 1 = 30 bytes.
            block[0] = 20;
            for (const auto& path : paths) {
                block.insert(block.end(), path.begin(), path.end());
                block.push_back(0);
            }
            block.push_back(0);
            Add(CF_HDROP, std::move(block));
        }
        const unsigned lists = RegisterClipboardFormat("Shell IDList Array");
        const QString listsType = QString::fromStdString(ClipboardFormatMimeType(lists));
        if (Mime.hasFormat(listsType)) {
            const QByteArray bytes = Mime.data(listsType);
            const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
            TIDListArray check;
            // Parsed just to see whether the array is well formed; the result is thrown away and
            // the original bytes are passed on unchanged. A malformed array is left out, so
            // targets do not see the format offered.
            if (ReadIDListArray(data, static_cast<size_t>(bytes.size()), check))
                Add(static_cast<uint16_t>(lists), std::vector<uint8_t>(data, data + bytes.size()));
        }
        if (Mime.hasText()) {
            // Qt's text is Unicode, while CF_TEXT is in the ANSI code page and ends with a zero
            // byte.
            const std::string text = Utf8ToAnsi(Mime.text().toStdString());
            std::vector<uint8_t> block(text.begin(), text.end());
            block.push_back(0);
            Add(CF_TEXT, std::move(block));
        }
    }

    // Asking QueryGetData first means the search below is sure to find an entry, so S_OK comes
    // with a filled medium.
    HRESULT GetData(const FORMATETC& Format, STGMEDIUM& Medium) override {
        const HRESULT query = QueryGetData(Format);
        if (query != S_OK) return query;
        Medium = STGMEDIUM{};
        Medium.tymed = TYMED_HGLOBAL;
        for (const auto& [format, bytes] : FData)
            if (format.cfFormat == Format.cfFormat) Medium.hGlobal = bytes;
        return S_OK;
    }
    HRESULT GetDataHere(const FORMATETC&, STGMEDIUM&) override { return E_NOTIMPL; }
    // Only the format number and the medium are compared; the aspect and the other fields of the
    // request are ignored. A known format on the wrong medium gives DV_E_TYMED, an unknown one
    // DV_E_FORMATETC.
    HRESULT QueryGetData(const FORMATETC& Format) override {
        for (const auto& entry : FData)
            if (entry.first.cfFormat == Format.cfFormat)
                return Format.tymed & TYMED_HGLOBAL ? S_OK : DV_E_TYMED;
        return DV_E_FORMATETC;
    }
    HRESULT GetCanonicalFormatEtc(const FORMATETC&, FORMATETC& Out) override {
        Out.ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SetData(const FORMATETC&, STGMEDIUM&, bool) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(uint32_t Direction, std::shared_ptr<IEnumFORMATETC>& Result) override {
        if (Direction != DATADIR_GET) return E_NOTIMPL;
        std::vector<FORMATETC> formats;
        for (const auto& entry : FData) formats.push_back(entry.first);
        Result = std::make_shared<TFormatList>(std::move(formats), 0);
        return S_OK;
    }
    // The contents are fixed at construction, so there are no changes to notify anyone of.
    HRESULT DAdvise() override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise() override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(void**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    // QueryGetData and EnumFormatEtc both answer from these records, so what is entered here must
    // match what GetData hands out: a memory block.
    void Add(uint16_t Format, std::vector<uint8_t> Bytes) {
        FORMATETC f;
        f.cfFormat = Format;
        f.dwAspect = DVASPECT_CONTENT;
        f.tymed = TYMED_HGLOBAL;
        FData.emplace_back(f, std::move(Bytes));
    }
    std::vector<std::pair<FORMATETC, std::vector<uint8_t>>> FData;
};

// The drag of another program now over one of this program's windows.
struct TExternalDrag {
    // 0 while no outside drag is over a registered window. Data is made on entering and reused
    // until the drop, the leave or a move to another window.
    HWND Wnd = 0;
    std::shared_ptr<IDataObject> Data;
};
TExternalDrag& External() {
    static TExternalDrag drag;
    return drag;
}

// The drag's picture as the window system takes it: magenta (the drag images' background) is
// transparent.
QPixmap DragPixmap(TBitmap& Image) {
    // The format needs an alpha channel, or the magenta pixels could not be made transparent.
    QImage picture(Image.Width(), Image.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < Image.Height(); ++y)
        for (int x = 0; x < Image.Width(); ++x) {
            const TColor c = Image.Canvas().Pixel(x, y);
            // A TColor holds red in its lowest byte: 0x0080FF gives r = 255, g = 128, b = 0.
            const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
            picture.setPixel(x, y, c == clFuchsia ? qRgba(0, 0, 0, 0) : qRgb(r, g, b));
        }
    return QPixmap::fromImage(picture);
}

// Returned by reference so that DoDragDrop can set and restore it. The bitmap belongs to the
// caller of DoDragDrop.
TBitmap*& RunningDragImage() {
    static TBitmap* image = nullptr;
    return image;
}

// The drag without a driver: effects are translated to Qt actions, Qt runs the drag, and its
// result is translated back. The drop source has no part in it, as Qt handles the button and
// Escape itself.
HRESULT DesktopDrag(IDataObject& Data, uint32_t OkEffects, uint32_t* Effect, TBitmap* Image, TPoint HotSpot) {
    Qt::DropActions actions;
    if (OkEffects & DROPEFFECT_COPY) actions |= Qt::CopyAction;
    if (OkEffects & DROPEFFECT_MOVE) actions |= Qt::MoveAction;
    if (OkEffects & DROPEFFECT_LINK) actions |= Qt::LinkAction;
    auto* drag = new QDrag(qApp);
    drag->setMimeData(MimeDataOf(Data));
    if (Image && Image->Width() > 0 && Image->Height() > 0) {
        drag->setPixmap(DragPixmap(*Image));
        drag->setHotSpot(QPoint(HotSpot.X, HotSpot.Y));
    }
    // Returns when the drag is over. The QDrag is then released from the event loop, not at once.
    const Qt::DropAction done = drag->exec(actions);
    drag->deleteLater();
    uint32_t effect = DROPEFFECT_NONE;
    if (done == Qt::CopyAction) effect = DROPEFFECT_COPY;
    if (done == Qt::MoveAction || done == Qt::TargetMoveAction) effect = DROPEFFECT_MOVE;
    if (done == Qt::LinkAction) effect = DROPEFFECT_LINK;
    if (Effect) *Effect = effect;
    // Qt returns the same ignore action for a cancelled drag and for one that no target took, so
    // both are reported as cancel here.
    return effect == DROPEFFECT_NONE ? DRAGDROP_S_CANCEL : DRAGDROP_S_DROP;
}

}  // namespace

// A window has one target at a time; a second registration is refused until the first is revoked.
bool RegisterDragDrop(HWND Wnd, std::shared_ptr<IDropTarget> Target) {
    if (!IsWindow(Wnd) || !Target || Targets().count(Wnd)) return false;
    Targets()[Wnd] = std::move(Target);
    // Other programs' drags reach the window from now on.
    if (WindowRecord* r = FindRecord(Wnd); r && r->Widget) r->Widget->setAcceptDrops(true);
    return true;
}

bool RevokeDragDrop(HWND Wnd) {
    if (WindowRecord* r = FindRecord(Wnd); r && r->Widget) r->Widget->setAcceptDrops(false);
    // Forgets a drag in progress over this window without calling DragLeave. If a new target is
    // registered while the drag is still there, its first event is then handled as an enter.
    if (External().Wnd == Wnd) External() = TExternalDrag{};
    return Targets().erase(Wnd) > 0;
}

std::shared_ptr<IDataObject> DataObjectFromMime(const QMimeData& Mime) {
    return std::make_shared<TMimeDataObject>(Mime);
}

// Translates a Qt drag event into a call on the window's target, then the target's answer back
// into the event. The target gets the effects the source allows in effect and narrows them in
// place.
void ExternalDragEvent(HWND Wnd, QDropEvent* Event, int Kind, TPoint ClientPt) {
    IDropTarget* target = TargetOf(Wnd);
    if (!target || !Event->mimeData()) {
        Event->ignore();
        return;
    }
    const Qt::DropActions possible = Event->possibleActions();
    uint32_t ok = DROPEFFECT_NONE;
    if (possible & Qt::CopyAction) ok |= DROPEFFECT_COPY;
    if (possible & Qt::MoveAction) ok |= DROPEFFECT_MOVE;
    if (possible & Qt::LinkAction) ok |= DROPEFFECT_LINK;
    uint32_t keys = 0;
    if (Event->buttons() & Qt::LeftButton) keys |= MK_LBUTTON;
    if (Event->modifiers() & Qt::ControlModifier) keys |= framework::MK_CONTROL;
    if (Event->modifiers() & Qt::ShiftModifier) keys |= framework::MK_SHIFT;
    TExternalDrag& drag = External();
    uint32_t effect = ok;
    if (Kind == 2) {
        // The object shown to the target on entering is used for the drop too. A drop that comes
        // without an enter for this window gets a fresh one.
        std::shared_ptr<IDataObject> data =
            drag.Wnd == Wnd && drag.Data ? drag.Data : DataObjectFromMime(*Event->mimeData());
        // Cleared before the target is called, so that whatever Drop sets off finds no drag in
        // progress. The local pointer keeps the data alive during the call.
        drag = TExternalDrag{};
        // A drop means the button has been let go, so it is not reported as held.
        target->Drop(data.get(), keys & ~MK_LBUTTON, ClientPt, effect);
    } else if (Kind == 0 || drag.Wnd != Wnd || !drag.Data) {
        if (drag.Wnd && drag.Wnd != Wnd)
            if (IDropTarget* old = TargetOf(drag.Wnd)) old->DragLeave();
        drag.Wnd = Wnd;
        drag.Data = DataObjectFromMime(*Event->mimeData());
        target->DragEnter(drag.Data.get(), keys, ClientPt, effect);
    } else {
        target->DragOver(keys, ClientPt, effect);
    }
    // Whatever the target answers, nothing the source did not allow gets through.
    effect &= ok;
    Qt::DropAction action = Qt::IgnoreAction;
    // Qt takes a single action, while a target may leave several effects set. Move goes before
    // copy and copy before link: an answer of copy and move becomes a move.
    if (effect & DROPEFFECT_MOVE)
        action = Qt::MoveAction;
    else if (effect & DROPEFFECT_COPY)
        action = Qt::CopyAction;
    else if (effect & DROPEFFECT_LINK)
        action = Qt::LinkAction;
    // The enter is taken even where nothing may drop, so that the moves that follow arrive.
    if (action == Qt::IgnoreAction && Kind != 0) {
        Event->ignore();
        return;
    }
    Event->setDropAction(action);
    Event->accept();
}

void ExternalDragLeave(HWND Wnd) {
    TExternalDrag& drag = External();
    // A leave for a window that is not the current one is ignored. That includes a leave after a
    // drop, since the drop has already cleared the record.
    if (drag.Wnd != Wnd) return;
    drag = TExternalDrag{};
    if (IDropTarget* target = TargetOf(Wnd)) target->DragLeave();
}

void SetDragDriver(TDragDriver NewDriver) {
    Driver() = std::move(NewDriver);
}

TBitmap* CurrentDragImage() {
    return RunningDragImage();
}

// Runs the whole drag before returning. In a driven drag each turn takes one step, tells the
// targets about the pointer, and then asks the source whether to go on. The source's answer ends
// the loop, not the step itself: a source that answers S_OK to a release keeps the drag running.
HRESULT DoDragDrop(const std::shared_ptr<IDataObject>& Data, const std::shared_ptr<IDropSource>& Source,
                   uint32_t OkEffects, uint32_t* Effect, TBitmap* Image, TPoint HotSpot) {
    if (Effect) *Effect = DROPEFFECT_NONE;
    if (!Data || !Source) return E_OUTOFMEMORY;
    struct TImageScope {
        TBitmap* Saved;
        // Restored by the destructor on each way out, exceptions included, so a drag started
        // inside another gives the outer one its picture back.
        explicit TImageScope(TBitmap* Image) : Saved(RunningDragImage()) { RunningDragImage() = Image; }
        ~TImageScope() { RunningDragImage() = Saved; }
    } imageScope(Image);
    if (!Driver()) return DesktopDrag(*Data, OkEffects, Effect, Image, HotSpot);

    HWND over = 0;
    uint32_t effect = DROPEFFECT_NONE;
    for (;;) {
        TDragStep step;
        // A driver that has run out of steps ends the drag as Escape would.
        if (!Driver()(step)) step.Kind = TDragStep::Escape;
        // Escape does not move the pointer, so over still names the last window and its target
        // gets the DragLeave below.
        if (step.Kind != TDragStep::Escape) {
            // The pointer reaches the step's window first.
            if (step.Target != over) {
                // The old target hears of the leave before the new one hears of the enter. With
                // over at 0 at the start there is no old target to tell.
                if (IDropTarget* old = TargetOf(over)) old->DragLeave();
                over = step.Target;
                effect = OkEffects;
                if (IDropTarget* target = TargetOf(over))
                    target->DragEnter(Data.get(), MK_LBUTTON, step.Pt, effect);
                else
                    effect = DROPEFFECT_NONE;
            } else if (IDropTarget* target = TargetOf(over)) {
                // Each call starts again from the allowed effects, so a target that refused at one
                // point can accept at the next.
                effect = OkEffects;
                target->DragOver(MK_LBUTTON, step.Pt, effect);
            }
            effect &= OkEffects;
            Source->GiveFeedback(effect);
        }
        // The button shows as held until the release step. That change is how the source learns
        // that it should answer drop.
        const uint32_t keyState = step.Kind == TDragStep::Release ? 0 : MK_LBUTTON;
        const HRESULT answer = Source->QueryContinueDrag(step.Kind == TDragStep::Escape, keyState);
        if (answer == DRAGDROP_S_CANCEL) {
            if (IDropTarget* target = TargetOf(over)) target->DragLeave();
            return DRAGDROP_S_CANCEL;
        }
        if (answer == DRAGDROP_S_DROP) {
            IDropTarget* target = TargetOf(over);
            // The effect left by this step's enter or over decides whether a drop takes place.
            // Drop then gets the full set of allowed effects and chooses again, so its own answer
            // is the one reported.
            if (target && effect != DROPEFFECT_NONE) {
                effect = OkEffects;
                target->Drop(Data.get(), 0, step.Pt, effect);
                if (Effect) *Effect = effect & OkEffects;
            } else if (target) {
                // A target that would take nothing gets DragLeave in place of Drop, so it can
                // still clear up. The drag counts as dropped, with the effect left at none.
                target->DragLeave();
            }
            return DRAGDROP_S_DROP;
        }
    }
}

}  // namespace framework
