// The note window's commands: those of the body's context menu, the caption's
// priority menu, the toolbar and the smiley menu, and the texts they show the
// user.
#pragma once

namespace ostrel {

// The body's context menu (posted to the note window).
inline constexpr unsigned ID_NOTE_SHOW_TOOLS = 32788;
inline constexpr unsigned ID_NOTE_DESTROY = 32793;
inline constexpr unsigned ID_NOTE_STAY_ON_TOP = 32795;
inline constexpr unsigned ID_NOTE_SETTINGS = 32796;
inline constexpr unsigned ID_NOTE_SEND_TO = 32798;
inline constexpr unsigned ID_NOTE_SAVE = 32808;
inline constexpr unsigned ID_NOTE_HIDE = 32809;
inline constexpr unsigned ID_NOTE_REPLY = 32810;
inline constexpr unsigned ID_NOTE_REPLY_ALL = 32811;
inline constexpr unsigned ID_NOTE_FORWARD = 32812;
inline constexpr unsigned ID_NOTE_SEND = 32813;
// Carried out by the body itself. Save Attachment shares its number with the
// priority menu's "&Normal": the two menus never meet.
inline constexpr unsigned ID_NOTE_SAVE_ATTACHMENT = 32801;
inline constexpr unsigned ID_EDIT_CUT = 32803;
inline constexpr unsigned ID_EDIT_COPY = 32804;
inline constexpr unsigned ID_EDIT_PASTE = 32805;
inline constexpr unsigned ID_EDIT_UNDO = 32806;
inline constexpr unsigned ID_EDIT_SELECT_ALL = 32807;

// The caption's priority menu: priority 0, 1, 2.
inline constexpr unsigned ID_PRIORITY_LOWEST = 32800;
inline constexpr unsigned ID_PRIORITY_NORMAL = 32801;
inline constexpr unsigned ID_PRIORITY_HIGHEST = 32802;

// The toolbar, left to right.
inline constexpr unsigned ID_TOOL_BOLD = 1458;
inline constexpr unsigned ID_TOOL_ITALIC = 1459;
inline constexpr unsigned ID_TOOL_UNDERLINE = 1460;
inline constexpr unsigned ID_TOOL_TEXT_COLOR = 1461;
inline constexpr unsigned ID_TOOL_SMILEY = 1462;
inline constexpr unsigned ID_TOOL_FACE = 1463;
inline constexpr unsigned ID_TOOL_SIZE = 1464;
inline constexpr unsigned ID_TOOL_ALIGN_LEFT = 1465;
inline constexpr unsigned ID_TOOL_ALIGN_CENTER = 1466;
inline constexpr unsigned ID_TOOL_ALIGN_RIGHT = 1467;
inline constexpr unsigned ID_TOOL_BULLETS = 1468;
inline constexpr unsigned ID_TOOL_INDENT_LEFT = 1469;
inline constexpr unsigned ID_TOOL_INDENT_RIGHT = 1470;
inline constexpr unsigned ID_TOOL_LINK = 1471;

// The smiley menu: the sixteen smileys in order.
inline constexpr unsigned ID_SMILEY_FIRST = 2600;
inline constexpr unsigned ID_SMILEY_LAST = 2615;

inline constexpr char kDeleteQuestion[] = "This will completely wipe out this post.\nAre you sure you want to delete?";
inline constexpr char kUnableToDelete[] = "Unable to delete.";
inline constexpr char kUnableToSaveAttachment[] = "Unable to save attachment.";
inline constexpr char kUnableToInsertImage[] = "Unable to insert image.";
inline constexpr char kUnableToCreateNote[] = "Unable to create note.";
inline constexpr char kPleaseSpecifyPcName[] = "Please specify a PC name.";
inline constexpr char kPlacementText[] =
    "Resize and position this window to make a default placing for no clutter and then close.";

}  // namespace ostrel
