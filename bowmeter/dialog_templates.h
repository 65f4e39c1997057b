#pragma once
// The window's resources: the two dialog templates with their texts, ids and layout in dialog units, the
// texts of the menu's About and Measure by fit entries, and the icon. Each dialog builds itself from these
// tables.

#include <array>

#include "bowmeter/dialog_units.h"

namespace bowmeter {

// Name of the Qt property that carries a template's or a control's resource id.
inline constexpr const char* kResourceIdProperty = "resourceId";

struct ControlTemplate {
    int id;            // -1 for controls nobody addresses
    const char* text;  // as shown; for a button "&" marks its mnemonic
    DluRect rect;
};

// Template 102: the main window.
inline constexpr int kMainDialogId = 102;
inline constexpr const char* kMainCaption = "Bowmeter";
inline constexpr int kMainDialogWidth = 817;
inline constexpr int kMainDialogHeight = 492;

inline constexpr int kIdLoad = 1000;
inline constexpr int kIdGrey = 1001;
inline constexpr int kIdProcess = 1002;
inline constexpr int kIdSave = 1003;

// In tab order.
inline constexpr std::array<ControlTemplate, 4> kMainButtons{{
    {kIdLoad, "Load", {768, 2, 38, 16}},
    {kIdGrey, "Grey", {768, 20, 38, 16}},
    {kIdProcess, "Process", {768, 37, 38, 16}},
    {kIdSave, "Save", {768, 54, 38, 16}},
}};

// Template 100: the About box.
inline constexpr int kAboutDialogId = 100;
inline constexpr const char* kAboutCaption = "About Bowmeter";
inline constexpr int kAboutDialogWidth = 170;
inline constexpr int kAboutDialogHeight = 62;

inline constexpr int kIdOk = 1;
inline constexpr DluRect kAboutIconRect{14, 14, 21, 20};
// The version line's text is followed by the program's version.
inline constexpr ControlTemplate kAboutVersionLine{-1, "Bowmeter, Version ", {42, 14, 114, 8}};
inline constexpr ControlTemplate kAboutNoticeLine{-1, "Measures the bend of a dark arc.", {42, 26, 114, 8}};
inline constexpr ControlTemplate kAboutOkButton{kIdOk, "OK", {113, 41, 50, 14}};

// String 101: the About entry of the window's menu.
inline constexpr int kAboutEntryStringId = 101;
inline constexpr const char* kAboutEntryText = "&About Bowmeter...";

// The menu entry that measures the picture by fitting a circle to the strip, beside Process's chain.
inline constexpr const char* kMeasureByFitEntryText = "&Measure by fit";

// The menu's entries that open and save pictures of any name and set the zoom; their shortcuts are the
// common ones (Ctrl+O, Ctrl+Shift+S, Ctrl+0, Ctrl+1). Their mnemonics differ from every other entry's.
inline constexpr const char* kOpenEntryText = "&Open...";
inline constexpr const char* kSaveAsEntryText = "Sa&ve As...";
inline constexpr const char* kFitToWindowEntryText = "&Fit to window";
inline constexpr const char* kActualSizeEntryText = "Actual &size";

// Icon 128.
inline constexpr int kAppIconId = 128;

}  // namespace bowmeter
