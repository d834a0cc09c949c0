// The numbers of the skin pictures the controls are drawn with (resources of type "UI").
#pragma once

namespace qv::ui
{
enum UiSkinPicture : int
{
    kSkinAlternateBackground = 198,
    kSkinBackground = 199,
    kSkinButton = 200,      // two bands: normal, pressed
    kSkinToggle = 201,      // 12 x 12 off above 12 x 12 on
    kSkinEditFrame = 202,
    kSkinPanelFrame = 203,
    kSkinLauncherPicture = 204,
    kSkinProgress = 205,    // empty row above filled row, 16 pixels each
    kSkinTogglePattern = 206,
    kSkinClose = 207,       // 24 x 24 normal above pressed
    kSkinChecked = 211,
    kSkinUnchecked = 212,
    kSkinCheckedDisabled = 213,
    kSkinUncheckedDisabled = 214,
};
constexpr unsigned kUiWhite = 0xFFFFFFFF;
constexpr unsigned kUiBlack = 0xFF000000;
} // namespace qv::ui
