/*
 * Builds the parts of the program's windows and reports its failures. The New functions create a
 * component under its owner, name it, place it on its parent and return a plain pointer, while
 * ownership stays with the owner. Failures take another path: once InstallExceptionHandler has
 * hooked ShowProgramException to the application, an exception is sorted by its type and shown
 * either in the program's words or as it came.
 */
#include "catalog/FormParts.h"

#include <algorithm>

#include "catalog/CatalogOperations.h"
#include "catalog/Globals.h"
#include "controls/entry/CtlPictureField.h"
#include "controls/entry/CtlState.h"
#include "controls/entry/CtlSpinner.h"
#include "controls/grid/CtlNotebook.h"
#include "dbengine/util/EngineError.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Label.h"
#include "platform/Beep.h"
#include "platform/Registry.h"

namespace catalog {

using namespace framework;

TBitBtn* NewDialogButton(TCustomForm& Form, TWinControl& Parent, const char* Name, TBitBtnKind Kind, int Left,
                         int Top, const int* HelpContext) {
    auto* button = NewComponent<TBitBtn>(&Form);
    button->SetName(Name);
    button->SetParent(&Parent);
    button->SetKind(Kind);
    button->SetBounds(Left, Top, 89, 33);
    // The lambda keeps the pointer and reads the number at the click, so the int must live as long
    // as the button can be clicked. A member of the form that owns the button does.
    if (HelpContext) button->OnClick = [HelpContext](TObject*) { Application->HelpContext(*HelpContext); };
    return button;
}

TPanel* NewPanel(TComponent& Owner, TWinControl& Parent, const char* Name, int Left, int Top, int Width,
                 int Height, TPanelBevel Bevel) {
    auto* panel = NewComponent<TPanel>(&Owner);
    panel->SetName(Name);
    panel->SetParent(&Parent);
    panel->SetBounds(Left, Top, Width, Height);
    panel->SetBevelOuter(Bevel);
    panel->SetCaption("");
    return panel;
}

TLabel* NewLabel(TComponent& Owner, TWinControl& Parent, const char* Name, int Left, int Top, int Width,
                 const std::string& Caption) {
    auto* label = NewComponent<TLabel>(&Owner);
    label->SetName(Name);
    label->SetParent(&Parent);
    label->SetAutoSize(false);
    // One line more than there are line breaks, at 16 pixels each: two lines give 32 pixels, an
    // empty caption 16. Only explicit breaks count.
    const int lines = 1 + int(std::count(Caption.begin(), Caption.end(), '\n'));
    label->SetBounds(Left, Top, Width, lines * 16);
    label->SetCaption(Caption);
    return label;
}

entry::TCtlPictureField* NewLengthField(TComponent& Owner, TWinControl& Parent, const char* Name, int Left,
                                        int Top, int High) {
    auto* field = NewComponent<entry::TCtlPictureField>(&Owner);
    field->SetName(Name);
    field->SetParent(&Parent);
    field->SetBounds(Left, Top, 41, 23);
    field->SetDataType(entry::pftInteger);
    field->SetPictureMask("iii");
    field->SetRangeHi(std::to_string(High));
    field->SetRangeLo("16");
    field->SetAsInteger(16);
    auto* spinner = NewComponent<entry::TCtlSpinner>(&Owner);
    spinner->SetName(std::string(Name) + "Spinner");
    spinner->SetParent(&Parent);
    // The spinner starts where the field's 41 pixels end, so with Left 100 it spans 141 to 157.
    spinner->SetBounds(Left + 41, Top, 16, 23);
    spinner->Delta = 1;
    spinner->WrapMode = false;
    spinner->SetFocusedControl(field);
    return field;
}

grid::TCtlNotebook* NewNotebook(TComponent& Owner, TWinControl& Parent, const char* Name, int Left, int Top,
                                int Width, int Height, std::initializer_list<const char*> PageCaptions) {
    auto* book = NewComponent<grid::TCtlNotebook>(&Owner);
    book->SetName(Name);
    book->SetParent(&Parent);
    book->SetBounds(Left, Top, Width, Height);
    // Built as a stored form is read, so that only the first page shows and no page event fires.
    book->Loading();
    for (const char* caption : PageCaptions) {
        auto* page = NewComponent<grid::TCtlTabPage>(book);
        page->Loading();
        page->SetCaption(caption);
    }
    // The page is chosen while the book and its pages are still loading, since after the Loaded
    // calls this step could fire page events.
    book->SetPageIndex(0);
    for (int i = 0; i < book->PageCount(); ++i) book->Pages(i)->Loaded();
    book->Loaded();
    return book;
}

// Paints from back to front, as later shapes cover earlier ones. The bottom-left pixel is never
// drawn over and keeps the olive of the ground.
void DrawSquelchGlyph(TBitmap& Glyph) {
    Glyph.SetSize(16, 16);
    TCanvas& c = Glyph.Canvas();
    c.Brush.Style = bsSolid;
    c.Brush.Color = clOlive;
    c.FillRect(Rect(0, 0, 16, 16));
    // The disk: a dark body with its label and its shutter.
    c.Pen.Color = clBlack;
    c.Brush.Color = clNavy;
    c.Rectangle(1, 1, 14, 14);
    c.Brush.Color = clWhite;
    c.Rectangle(3, 1, 12, 7);
    c.Brush.Color = clSilver;
    c.Rectangle(4, 9, 11, 14);
    // The red "not" sign over it.
    c.Pen.Color = clRed;
    c.Pen.Width = 2;
    // A clear brush leaves the inside of the ring unpainted; the silver brush would hide the disk.
    c.Brush.Style = bsClear;
    c.Ellipse(3, 3, 16, 16);
    c.MoveTo(5, 5);
    c.LineTo(14, 14);
    c.Pen.Width = 1;
    c.Brush.Style = bsSolid;
}

void ErrorBox(const std::string& Text, bool Beep) {
    if (Beep) platform::MessageBeep(platform::MB_ICONHAND);
    framework::MessageDlg(Text, framework::mtError, {framework::mbOK}, 0);
}

std::string SettingsUnsavedText() {
    return "Korvane Could Not Save Your Settings (" + platform::RegistryFileName(platform::HKEY_CURRENT_USER) +
           "): The Disk May Be Full, Or The File Read-Only.  The Window's Position And The Choices Made In It "
           "Are Not Kept For Next Time.";
}

// The casts take pointers, so a type that does not match gives null instead of raising. Each
// special case returns after its message, so one failure is not shown twice.
void ShowProgramException(framework::TObject*, const std::exception& Error) {
    if (dynamic_cast<const entry::ECtlStoreWriteError*>(&Error) != nullptr) {
        ErrorBox(SettingsUnsavedText());
        return;
    }
    // A failure of the engine that no window caught is said in the program's words, never as the
    // engine's numbered message.
    if (dynamic_cast<const dbengine::EDbEngineError*>(&Error) != nullptr) {
        // ShowException takes an exception, so the text is wrapped in a new one. The catalog
        // folder is read at the moment of the failure.
        framework::Application->ShowException(framework::Exception(ReasonText(Error, CatalogDataFolder)));
        return;
    }
    framework::Application->ShowException(Error);
}

void InstallExceptionHandler() {
    framework::Application->OnException = ShowProgramException;
}

}  // namespace catalog
