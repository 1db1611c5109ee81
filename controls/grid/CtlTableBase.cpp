/*
 * Links a grid to its controller and its cell components, and streams the cell list as component
 * names. Loading only stores the names in FPendingCells; ResolveCellReferences later looks them up
 * in the form and the data modules and registers the cells found. A registered cell reports its
 * changes through a notice that ends in the grid's CellChanged. FCells and FController are plain
 * pointers that own nothing, so Notification clears them when the component goes away. The last
 * function hands the key that opened a cell editor on to that editor.
 */
#include "controls/grid/CtlTableBase.h"

#include <algorithm>

#include "framework/core/Filer.h"
#include "framework/ui/DataModule.h"
#include "framework/ui/Forms.h"

namespace grid {

using namespace framework;

std::string CtlComponentReference(const TComponent* Component) {
    const TComponent* Owner = Component->Owner();
    if (!Owner || Owner->Name().empty()) return Component->Name();
    return Owner->Name() + "." + Component->Name();
}

namespace {
// Splits at the first dot: "Form1.Cell2" gives "Form1" and "Cell2", while a bare "Cell2" takes
// DefaultOwner as its owner.
void SplitReference(const std::string& Reference, const std::string& DefaultOwner, std::string& OwnerPart,
                    std::string& NamePart) {
    auto Dot = Reference.find('.');
    if (Dot == std::string::npos) {
        OwnerPart = DefaultOwner;
        NamePart = Reference;
    } else {
        OwnerPart = Reference.substr(0, Dot);
        NamePart = Reference.substr(Dot + 1);
    }
}

// Only the part after the last underscore may be missing: a form named "Main_Form_1" accepts
// "Main_Form" but not "Main".
bool OwnerMatchesForm(const std::string& OwnerPart, const std::string& FormName) {
    if (FormName.empty() || OwnerPart == FormName) return true;
    auto Underscore = FormName.rfind('_');
    return Underscore != std::string::npos && OwnerPart == FormName.substr(0, Underscore);
}
}  // namespace

void CtlResolveReferences(TComponent* Form, std::vector<TCtlPendingReference>& References,
                          const std::function<bool(TComponent* Found, void* Object)>& Found) {
    std::string OwnerPart, NamePart;
    const std::string FormName = Form ? Form->Name() : std::string();
    if (Form) {
        // Walking backwards keeps the indexes still to be visited valid after an erase. A
        // component that Found refuses leaves its reference in the list for the data modules
        // below.
        for (size_t I = References.size(); I-- > 0;) {
            SplitReference(References[I].Name, FormName, OwnerPart, NamePart);
            if (!OwnerMatchesForm(OwnerPart, FormName)) continue;
            TComponent* Component = Form->FindComponent(NamePart);
            if (Component && Found(Component, References[I].Object))
                References.erase(References.begin() + static_cast<std::ptrdiff_t>(I));
        }
    }
    if (!Screen) return;
    for (int M = 0; M < Screen->DataModuleCount() && !References.empty(); ++M) {
        TDataModule* Module = Screen->DataModules(M);
        for (size_t I = References.size(); I-- > 0;) {
            // A bare name still gets the form's name as owner here, so it matches only a module of
            // that same name.
            SplitReference(References[I].Name, FormName, OwnerPart, NamePart);
            if (OwnerPart != Module->Name()) continue;
            TComponent* Component = Module->FindComponent(NamePart);
            if (Component && Found(Component, References[I].Object))
                References.erase(References.begin() + static_cast<std::ptrdiff_t>(I));
        }
    }
}

// ---- TCtlTableAncestor ----

TCtlTableAncestor::TCtlTableAncestor(TComponent* AOwner) : TCtl32CustomControl(AOwner) {}

TCtlTableAncestor::~TCtlTableAncestor() = default;

void TCtlTableAncestor::SetController(entry::TCtlController* Value) {
    FController = Value;
    if (Value) Value->FreeNotification(this);
}

void TCtlTableAncestor::RegisterCell(TCtlTableCellAncestor* Cell) {
    if (!Cell) return;
    // Registering a cell twice adds no second entry but installs the notice again, so the grid
    // that registered last receives it.
    if (std::find(FCells.begin(), FCells.end(), Cell) == FCells.end()) FCells.push_back(Cell);
    Cell->SetChangeNotice(
        [this](TObject* Sender) { CellChanged(static_cast<TCtlTableCellAncestor*>(Sender)); });
}

void TCtlTableAncestor::UnregisterCell(TCtlTableCellAncestor* Cell) {
    std::erase(FCells, Cell);
}

void TCtlTableAncestor::NotifyCellsTableChanged() {
    // Iterates over a copy, because TableChanged may lead to cells being registered or
    // unregistered, which would invalidate iterators into FCells.
    for (TCtlTableCellAncestor* Cell : std::vector<TCtlTableCellAncestor*>(FCells)) Cell->TableChanged();
}

void TCtlTableAncestor::ResolveCellReferences() {
    if (!FPendingCells) return;
    // There is one attempt only: names that match nothing are dropped with this local list.
    auto Pending = std::move(FPendingCells);  // freed on every way out
    // The resolver starts at the last reference, so streamed cells A, B, C found on the form are
    // registered as C, B, A.
    CtlResolveReferences(GetParentFormOrFrame(), *Pending, [this](TComponent* Found, void*) {
        auto* Cell = dynamic_cast<TCtlTableCellAncestor*>(Found);
        if (!Cell) return false;
        RegisterCell(Cell);
        return true;
    });
}

TWinControl* TCtlTableAncestor::GetParentFormOrFrame() const {
    for (TWinControl* P = Parent(); P; P = P->Parent())
        if (dynamic_cast<TCustomForm*>(P) || dynamic_cast<TCustomFrame*>(P)) return P;
    return nullptr;
}

void TCtlTableAncestor::ChangeScale(int M, int D) {
    if (M == D) return;
    for (TCtlTableCellAncestor* Cell : FCells) Cell->ChangeScale(M, D);
}

void TCtlTableAncestor::CreateWnd() {
    const bool Loading = ComponentState() & csLoading;
    TComponent* Form = GetParentFormOrFrame();
    if ((ComponentState() & csDesigning) && !Loading && !FController) {
        entry::TCtlController* Found = nullptr;
        entry::CtlResolveController(Form, Found);
        if (Found) SetController(Found);
    }
    // The form's own controller comes first; the default controller is a fallback at run time
    // only. While loading, no controller is looked up here.
    if (!FController && !Loading) {
        entry::TCtlController* Found = entry::CtlFindController(Form);
        if (!Found && !(ComponentState() & csDesigning)) Found = entry::CtlGetDefaultController();
        if (Found) SetController(Found);
    }
    TCtl32CustomControl::CreateWnd();
}

void TCtlTableAncestor::Notification(TComponent* AComponent, TOperation Operation) {
    TCtl32CustomControl::Notification(AComponent, Operation);
    if (Operation == opRemove) {
        if (AComponent == FController) FController = nullptr;
        if (auto* Cell = dynamic_cast<TCtlTableCellAncestor*>(AComponent)) UnregisterCell(Cell);
    } else if (!FController) {
        // A grid without a controller adopts the first one announced; an existing link is not
        // replaced here.
        if (auto* Controller = dynamic_cast<entry::TCtlController*>(AComponent)) SetController(Controller);
    }
}

void TCtlTableAncestor::DefineProperties(TFiler* Filer) {
    TCtl32CustomControl::DefineProperties(Filer);
    Filer->DefineProperty(
        "CellData", [this](TReader* R) { ReadCellData(R); }, [this](TWriter* W) { WriteCellData(W); }, true);
}

void TCtlTableAncestor::ReadCellData(TReader* Reader) {
    // The named components may not exist yet while the stream is read, so nothing is looked up
    // here. A list left from an earlier read is replaced.
    FPendingCells = std::make_unique<std::vector<TCtlPendingReference>>();
    Reader->ReadListBegin();
    while (!Reader->EndOfList()) FPendingCells->push_back({Reader->ReadString(), nullptr});
    Reader->ReadListEnd();
}

void TCtlTableAncestor::WriteCellData(TWriter* Writer) {
    Writer->WriteListBegin();
    for (TCtlTableCellAncestor* Cell : FCells) Writer->WriteString(CtlComponentReference(Cell));
    Writer->WriteListEnd();
}

void ForwardKeyToEditor(HWND Editor, const TMessage& Key, std::vector<TMessage>& Held, bool& Holding) {
    framework::SetFocus(Editor);
    // SendMessage runs the editor's handlers before it returns, and these may reach the grid
    // again. Held is therefore emptied and Holding ended before the first message goes out.
    const std::vector<TMessage> Chars = std::move(Held);
    Held.clear();
    Holding = false;
    SendMessage(Editor, WM_KEYDOWN, Key.WParam & 0xFFFF, Key.LParam);
    // The key or an earlier character may have destroyed the editor, so its window is tested
    // before each send; the remaining characters are then discarded.
    for (const TMessage& C : Chars)
        if (framework::IsWindow(Editor)) SendMessage(Editor, C.Msg, C.WParam, C.LParam);
}

}  // namespace grid
