/*
 * Builds the about box and fills in its two memory figures. The constructor creates the labels
 * with empty values, and FormCreate later takes one memory status and passes it through the two
 * text functions. These functions depend on nothing but the status they are given.
 */
#include "receptionist/Reabout.h"

#include "framework/rtl/FloatConv.h"
#include "framework/rtl/SysUtils.h"
#include "receptionist/uFormParts.h"

namespace receptionist {

// The integer division drops a started kilobyte: 1,536 bytes give "1 KB".
std::string AvailableMemoryText(const TMemoryStatus& Status) {
  return FormatFloat("#,###\" KB\"", static_cast<Extended>(Status.AvailPhys / 1024));
}

// Multiplying by 100 before dividing keeps the share from collapsing to 0. With 3 parts free of 16
// it is 300 / 16 = 18, cut off and not rounded. A total of zero yields 0 instead of a division by
// zero.
std::string FreeShareText(const TMemoryStatus& Status) {
  const UInt64 Percent = Status.TotalPhys ? Status.AvailPhys * 100 / Status.TotalPhys : 0;
  return Format("%d %% Free", {static_cast<Integer>(Percent)});
}

TfrmAboutBox::TfrmAboutBox(TComponent* AOwner) : TForm(AOwner) {
  SetName("AboutBox");
  SetCaption("About 'Pellmora'");
  SetBorderStyle(bsSingle);
  BorderIcons = {};
  Position = poScreenCenter;
  SetClientWidth(357);
  SetClientHeight(243);
  SetFormFont(this, "Arial", -12, false);

  auto* Panel = new TPanel(this);
  Panel->SetName("Panel1");
  Panel->SetParent(this);
  Panel->SetBounds(8, 8, 341, 185);
  Panel->SetBevelOuter(bvLowered);
  Panel->SetCaption("");
  // The program's icon: the board in small.
  TBitmap Icon;
  Icon.SetSize(32, 32);
  Icon.Canvas()->Brush()->SetColor(clNavy);
  Icon.Canvas()->FillRect(TRect{0, 0, 32, 8});
  // Four bands of 6 pixels below the 8 pixel heading fill the icon exactly: the last runs from 26
  // to 32.
  for (Integer Row = 0; Row < 4; ++Row) {
    Icon.Canvas()->Brush()->SetColor(Row % 2 ? clAqua : clSilver);
    Icon.Canvas()->FillRect(TRect{0, 8 + Row * 6, 32, 14 + Row * 6});
  }
  ProgramIcon = new TImage(this);
  ProgramIcon->SetName("ProgramIcon");
  ProgramIcon->SetParent(Panel);
  ProgramIcon->SetBounds(12, 12, 32, 32);
  ProgramIcon->Picture()->SetGraphic(&Icon);
  ProductName = NewLabel(this, Panel, "ProductName", "Program:   Pellmora", 64, 18);
  SetFormFont(ProductName, "Arial", -13, true);
  NewLabel(this, Panel, "Label1", "Available Memory:", 64, 70);
  PhysMem = NewLabel(this, Panel, "PhysMem", "", 190, 70);
  NewLabel(this, Panel, "Label2", "Memory:", 64, 94);
  FreeRes = NewLabel(this, Panel, "FreeRes", "", 190, 94);
  NewLabel(this, Panel, "Label3", "Version:", 64, 130);
  Version = NewLabel(this, Panel, "Version", "12", 190, 130);

  OKButton = new TButton(this);
  OKButton->SetName("OKButton");
  OKButton->SetParent(this);
  OKButton->SetBounds(141, 205, 75, 27);
  OKButton->SetCaption("OK");
  // With no border icons the button is the way out, so Enter and Escape both press it.
  OKButton->SetDefault(true);
  OKButton->Cancel = true;
  OKButton->ModalResult = mrOk;
  OnCreate = [this](TObject* S) { FormCreate(S); };
}

void TfrmAboutBox::FormCreate(TObject*) {
  // Read once, so both labels describe the same moment.
  const TMemoryStatus Status = GlobalMemoryStatus();
  PhysMem->SetCaption(AvailableMemoryText(Status));
  FreeRes->SetCaption(FreeShareText(Status));
}

}  // namespace receptionist
