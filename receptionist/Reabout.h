// The about box TfrmAboutBox: the program's name and version, the physical memory available now and
// the share of it that is free, as the operating system reports them when the box opens.
#pragma once

#include <string>

#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"
#include "framework/os/System.h"

namespace receptionist {

// The two values of the box for a memory status: the available memory in kilobytes ("#,### KB")
// and the free share ("N % Free").
std::string AvailableMemoryText(const TMemoryStatus& Status);
std::string FreeShareText(const TMemoryStatus& Status);

class TfrmAboutBox : public TForm {
  FW_CLASS(TfrmAboutBox, TForm)
 public:
  explicit TfrmAboutBox(TComponent* AOwner);

  TImage* ProgramIcon;
  TLabel *ProductName, *Version, *PhysMem, *FreeRes;
  TButton* OKButton;

  void FormCreate(TObject* Sender);
};

}  // namespace receptionist
