// The console's artwork: every icon and bitmap the windows show, by meaning,
// and the one table that says which resource file holds it. The files are in
// console/res/ and reach the program as Qt resources under /res.
#pragma once

namespace ostrel {

enum class Artwork {
  AppIcon,
  TrayConnected,
  TrayDetecting,
  // Tray menu.
  MenuYorewire,
  MenuTavrolix,
  MenuMyNetwork,
  MenuNewNote,
  MenuShow,
  MenuHideAll,
  MenuPreferences,
  MenuMySystem,
  MenuQuery,
  MenuAbout,
  MenuShowAll,
  // Main frame's toolbar, 28 x 32.
  ToolbarNewNote,
  ToolbarSysInfo,
  ToolbarLicence,
  ToolbarRefresh,
  Splash,
  ButtonOk,
  ButtonCancel,
  // The history window's menu.
  MenuNext,
  MenuClose,
  // Network tree, 20 x 20: the roots and saved queries, and one picture per
  // system whose pure green (0x00FF00) takes the colour of the machine's state.
  TreeRoot,
  TreeWindows95,
  TreeWindows98,
  TreeWindowsNT,
  TreeWindows2000,
  TreeWindowsME,
  TreeWindowsXP,
  TreeOtherSystem,
  TreeQueryRoot,
  TreeSavedQuery,
  TreeQueryMachine,
  // The report's pages in the navigation grid, 24 x 24.
  NavGeneral,
  NavDrives,
  NavPrinters,
  NavDevices,
  NavSoftware,
  // The login dialog's picture and the System Information dialog's banner.
  LoginPicture,
  SysInfoBanner,
  // The query sheet's pages, 32 x 32 (processor and computer share one).
  PageProcessor,
  PageWindows,
  PageDrives,
  PagePrinter,
  PageDevice,
  PageSoftware,
  // The licence window's Alert cell, 30 x 16: the product's alert off and on.
  AlertOff,
  AlertOn,
  // The note body's menu.
  NoteSave,
  NoteCut,
  NoteCopy,
  NotePaste,
  NoteUndo,
  NoteSend,
  NoteReply,
  NoteReplyAll,
  NoteForward,
  NoteStayOnTop,
  NoteShowTools,
  NoteDestroy,
  // The note toolbar's buttons, 23 x 22.
  ToolBold,
  ToolItalic,
  ToolUnderline,
  ToolTextColor,
  ToolSmiley,
  ToolAlignLeft,
  ToolAlignCenter,
  ToolAlignRight,
  ToolBullets,
  ToolIndentLeft,
  ToolIndentRight,
  ToolLink,
  // The note caption's icons, 16 x 16.
  CaptionSending1,
  CaptionSending2,
  CaptionPriorityLow,
  CaptionPriorityNormal,
  CaptionPriorityHigh,
  CaptionClose,
  // The sixteen smileys, 18 x 18, in the order of the smiley menu; the
  // first two are also the caption's delivered and failed marks.
  SmileyFirst,
  SmileyLast = SmileyFirst + 15,
};

// The resource path of the image, e.g. ":/res/tray-connected.png".
const char* ArtworkPath(Artwork art);

}  // namespace ostrel
