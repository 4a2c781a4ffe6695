// The library's own resources: the "ToolBars" page and the caption of its sheet.
#include "TbCustomizeToolBars.h"

#include "controls/CommCtrl.h"
#include "framework/Resources.h"

namespace {

// Builds in memory the one caption string and the one dialog template the library supplies, then
// hands them to the framework through the constant at the end of the file. That constant is
// initialised while the library loads, so the resources are registered without a call from the
// host. Each dialog item gives its class, id, text, position, size and style in that order.
qor::framework::ModuleResources RibbonryResources() {
  using Item = qor::framework::DialogItemTemplate;
  qor::framework::ModuleResources resources;
  resources.strings[IDS_TB_CUSTOMIZE] = "Customize";
  qor::framework::DialogTemplate page;
  // DS_SETFONT says that the template carries its own font, the face and point size set below.
  // Without it they would not apply, and the dialog units of the layout would be measured in
  // another font.
  page.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
  page.cx = 645;
  page.cy = 418;
  page.caption = "ToolBars";
  page.fontFace = "MS Sans Serif";
  page.pointSize = 8;
  const DWORD visible = WS_VISIBLE;
  // The order of the items is also the tab order. Fixed labels and the icon size frame share the
  // id -1, so they cannot be reached by id.
  page.items = {
      Item{"Button", IDC_TB_GROUP, "Toolbars", 2, 7, 182, 393, visible | BS_GROUPBOX},
      Item{"ListBox", IDC_TB_LIST, "", 12, 19, 73, 100,
           visible | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS},
      Item{"Button", IDC_TB_NEW, "&New...", 12, 120, 36, 16, visible | WS_TABSTOP | BS_PUSHBUTTON},
      Item{"Button", IDC_TB_DELETE, "&Delete", 49, 120, 36, 16, visible | WS_TABSTOP | BS_PUSHBUTTON},
      Item{"Static", UINT(-1), "Toolbar name:", 12, 149, 63, 8, visible},
      Item{"Edit", IDC_TB_NAME, "", 10, 160, 75, 16, visible | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
      Item{"Button", IDC_TB_UPDATE, "&Update", 10, 178, 75, 16, visible | WS_TABSTOP | BS_PUSHBUTTON},
      Item{"Button", UINT(-1), "Icon size", 10, 205, 75, 76, visible | BS_GROUPBOX},
      Item{"Static", UINT(-1), "Large", 45, 220, 30, 8, visible},
      Item{"Static", UINT(-1), "Middle", 45, 241, 30, 8, visible},
      Item{"Static", UINT(-1), "Small", 45, 265, 30, 8, visible},
      Item{TRACKBAR_CLASS, IDC_TB_SLIDER, "", 24, 217, 16, 58, visible | WS_TABSTOP | TBS_VERT},
      Item{"Button", IDC_TB_BUTTONS, "Buttons", 187, 7, 451, 353, visible | BS_GROUPBOX},
      Item{"Static", IDC_TB_PROMPT, "", 190, 374, 448, 26, visible},
      Item{"Static", IDC_TB_VERSION, "", 0, 403, 645, 8, visible},
  };
  resources.dialogs[IDD_TB_CUSTOMIZE_TOOLBARS] = page;
  return resources;
}

}  // namespace

// Registered while the library loads, under the file name the library is looked up by.
const HINSTANCE g_hRibbonryResources = qor::framework::RegisterModuleResources("Ribbonry.dll", RibbonryResources());
