// DesktopNoteWindowHost: what a note window asks of the desktop, answered
// with the console's real dialogs and boxes (Send To, the appearance
// dialog, the colour and file choosers), each modal to its note alone.
#pragma once

#include "console/notes/gui/notewindowhost.h"

namespace ostrel {

NoteWindowHost DesktopNoteWindowHost(CNoteStore* store, PcNameSource* names, QWidget* mainWindow);

}  // namespace ostrel
