// Where each piece of artwork is kept.
#include "console/core/artwork.h"

namespace ostrel {

// Maps each artwork to its path in the Qt resource system (the ":/" prefix), where LoadArtwork and
// ArtworkIcon open it. The switch has no default, so a compiler can warn when an enumerator is
// left without a case.
const char* ArtworkPath(Artwork art) {
  switch (art) {
    // Set as the application's window icon at start-up, so every window and box without its own
    // icon shows it.
    case Artwork::AppIcon: return ":/res/app-icon.png";
    case Artwork::TrayConnected: return ":/res/tray-connected.png";
    case Artwork::TrayDetecting: return ":/res/tray-detecting.png";
    case Artwork::MenuYorewire: return ":/res/menu-yorewire.png";
    case Artwork::MenuTavrolix: return ":/res/menu-tavrolix.png";
    case Artwork::MenuMyNetwork: return ":/res/menu-my-network.png";
    case Artwork::MenuNewNote: return ":/res/menu-new-note.png";
    case Artwork::MenuShow: return ":/res/menu-show.png";
    case Artwork::MenuHideAll: return ":/res/menu-hide-all.png";
    case Artwork::MenuPreferences: return ":/res/menu-preferences.png";
    case Artwork::MenuMySystem: return ":/res/menu-my-system.png";
    case Artwork::MenuQuery: return ":/res/menu-query.png";
    case Artwork::MenuAbout: return ":/res/menu-about.png";
    case Artwork::MenuShowAll: return ":/res/menu-show-all.png";
    case Artwork::ToolbarNewNote: return ":/res/toolbar-new-note.png";
    case Artwork::ToolbarSysInfo: return ":/res/toolbar-sys-info.png";
    case Artwork::ToolbarLicence: return ":/res/toolbar-licence.png";
    case Artwork::ToolbarRefresh: return ":/res/toolbar-refresh.png";
    // Shown by CSplashDlg for two seconds at start-up.
    case Artwork::Splash: return ":/res/splash.png";
    case Artwork::ButtonOk: return ":/res/button-ok.png";
    case Artwork::ButtonCancel: return ":/res/button-cancel.png";
    case Artwork::MenuNext: return ":/res/menu-next.png";
    case Artwork::MenuClose: return ":/res/menu-close.png";
    case Artwork::TreeRoot: return ":/res/tree-root.png";
    case Artwork::TreeWindows95: return ":/res/tree-windows-95.png";
    case Artwork::TreeWindows98: return ":/res/tree-windows-98.png";
    case Artwork::TreeWindowsNT: return ":/res/tree-windows-nt.png";
    case Artwork::TreeWindows2000: return ":/res/tree-windows-2000.png";
    case Artwork::TreeWindowsME: return ":/res/tree-windows-me.png";
    case Artwork::TreeWindowsXP: return ":/res/tree-windows-xp.png";
    case Artwork::TreeOtherSystem: return ":/res/tree-other-system.png";
    case Artwork::TreeQueryRoot: return ":/res/tree-query-root.png";
    case Artwork::TreeSavedQuery: return ":/res/tree-saved-query.png";
    case Artwork::TreeQueryMachine: return ":/res/tree-query-machine.png";
    case Artwork::NavGeneral: return ":/res/nav-general.png";
    case Artwork::NavDrives: return ":/res/nav-drives.png";
    case Artwork::NavPrinters: return ":/res/nav-printers.png";
    case Artwork::NavDevices: return ":/res/nav-devices.png";
    case Artwork::NavSoftware: return ":/res/nav-software.png";
    // The picture of the login window.
    case Artwork::LoginPicture: return ":/res/login.png";
    case Artwork::SysInfoBanner: return ":/res/sysinfo-banner.png";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer. Callers
  // then get a path that names no resource rather than a null pointer, so building a string from
  // the result still works.
  return "";
}

}  // namespace ostrel
