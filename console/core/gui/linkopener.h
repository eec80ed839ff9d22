// The desktop's side of opening links (console/core/hyperlinks.h): the question
// is a plain-text box whose default answer is No, and a link goes to the
// desktop's default program for it.
#pragma once

#include "console/core/hyperlinks.h"

class QWidget;

namespace ostrel {

LinkOpener DesktopLinkOpener(QWidget* parent);

}  // namespace ostrel
