// Remote install on the desktop: the question before a job's files are
// opened (a plain-text box whose default answer is No, answered later, so
// the console goes on meanwhile), the desktop's default program for each
// file, and the way back to the user-interface thread.
#pragma once

#include "console/inventory/remoteinstall.h"

class QWidget;

namespace ostrel {

// `frame` receives the steps meant for the user-interface thread and owns
// the questions.
CRemoteInstall::Hooks DesktopRemoteInstallHooks(QWidget* frame);

}  // namespace ostrel
