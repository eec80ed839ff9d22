// Where each piece of artwork is kept.
#include "console/core/controls/artwork.h"

#include <iterator>

namespace ostrel {
namespace {

// The sixteen smiley paths in the enum's smiley order: entry i belongs to SmileyFirst + i.
// Reordering entries changes which picture each smiley value, and so each menu slot, shows.
constexpr const char* kSmileys[] = {
    ":/res/smiley-happy.png", ":/res/smiley-sad.png",      ":/res/smiley-wink.png",   ":/res/smiley-grin.png",
    ":/res/smiley-surprised.png", ":/res/smiley-tongue.png", ":/res/smiley-cool.png",   ":/res/smiley-angry.png",
    ":/res/smiley-confused.png", ":/res/smiley-kiss.png",     ":/res/smiley-crying.png", ":/res/smiley-sleepy.png",
    ":/res/smiley-neutral.png", ":/res/smiley-dizzy.png",     ":/res/smiley-heart.png",  ":/res/smiley-star.png",
};
// The table must hold exactly SmileyLast - SmileyFirst + 1 = 16 paths. Adding a path without
// widening the enum range, or the reverse, stops the build instead of letting ArtworkPath index
// past the table's end.
static_assert(std::size(kSmileys) == static_cast<int>(Artwork::SmileyLast) - static_cast<int>(Artwork::SmileyFirst) + 1);

}  // namespace

// Every path returned is a string literal with static storage, so the caller neither frees nor
// copies it to keep it valid. Smileys come from the table; every other value comes from the
// switch.
const char* ArtworkPath(Artwork art) {
  // The range test relies on the smiley values being contiguous, which SmileyLast = SmileyFirst +
  // 15 guarantees. For example, SmileyFirst + 2 gives index 2, ":/res/smiley-wink.png".
  if (art >= Artwork::SmileyFirst && art <= Artwork::SmileyLast)
    return kSmileys[static_cast<int>(art) - static_cast<int>(Artwork::SmileyFirst)];
  // The cases name each non-smiley value once. The smiley values would reach the default, but the
  // test above has already returned for them.
  switch (art) {
    // Nothing here checks that a named file is among the resources. A misspelt path still compiles
    // and shows up only when the image is loaded.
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
    // File names need not match the enum names: LoginPicture is "login.png". To find where a file
    // is used, search by the enum value, not the file name.
    case Artwork::LoginPicture: return ":/res/login.png";
    case Artwork::SysInfoBanner: return ":/res/sysinfo-banner.png";
    case Artwork::PageProcessor: return ":/res/page-processor.png";
    case Artwork::PageWindows: return ":/res/page-windows.png";
    case Artwork::PageDrives: return ":/res/page-drives.png";
    case Artwork::PagePrinter: return ":/res/page-printer.png";
    case Artwork::PageDevice: return ":/res/page-device.png";
    case Artwork::PageSoftware: return ":/res/page-software.png";
    case Artwork::AlertOff: return ":/res/alert-off.png";
    case Artwork::AlertOn: return ":/res/alert-on.png";
    case Artwork::NoteSave: return ":/res/note-save.png";
    case Artwork::NoteCut: return ":/res/note-cut.png";
    case Artwork::NoteCopy: return ":/res/note-copy.png";
    case Artwork::NotePaste: return ":/res/note-paste.png";
    case Artwork::NoteUndo: return ":/res/note-undo.png";
    case Artwork::NoteSend: return ":/res/note-send.png";
    case Artwork::NoteReply: return ":/res/note-reply.png";
    case Artwork::NoteReplyAll: return ":/res/note-reply-all.png";
    case Artwork::NoteForward: return ":/res/note-forward.png";
    case Artwork::NoteStayOnTop: return ":/res/note-stay-on-top.png";
    case Artwork::NoteShowTools: return ":/res/note-show-tools.png";
    case Artwork::NoteDestroy: return ":/res/note-destroy.png";
    case Artwork::ToolBold: return ":/res/tool-bold.png";
    case Artwork::ToolItalic: return ":/res/tool-italic.png";
    case Artwork::ToolUnderline: return ":/res/tool-underline.png";
    case Artwork::ToolTextColor: return ":/res/tool-text-color.png";
    case Artwork::ToolSmiley: return ":/res/tool-smiley.png";
    case Artwork::ToolAlignLeft: return ":/res/tool-align-left.png";
    case Artwork::ToolAlignCenter: return ":/res/tool-align-center.png";
    case Artwork::ToolAlignRight: return ":/res/tool-align-right.png";
    case Artwork::ToolBullets: return ":/res/tool-bullets.png";
    case Artwork::ToolIndentLeft: return ":/res/tool-indent-left.png";
    case Artwork::ToolIndentRight: return ":/res/tool-indent-right.png";
    case Artwork::ToolLink: return ":/res/tool-link.png";
    case Artwork::CaptionSending1: return ":/res/caption-sending-1.png";
    case Artwork::CaptionSending2: return ":/res/caption-sending-2.png";
    case Artwork::CaptionPriorityLow: return ":/res/caption-priority-low.png";
    case Artwork::CaptionPriorityNormal: return ":/res/caption-priority-normal.png";
    case Artwork::CaptionPriorityHigh: return ":/res/caption-priority-high.png";
    case Artwork::CaptionClose: return ":/res/caption-close.png";
    // Only a value outside the enum's named ones, such as an integer cast to Artwork, gets here.
    default: break;
  }
  // An unknown value gets an empty path, never a null pointer, so the result can always be read as
  // a C string.
  return "";
}

}  // namespace ostrel
