// The frame that the window manager will draw around a top-level window,
// known before the window is first shown.
#pragma once

#include <QtCore/QMargins>

#include <optional>

class QWidget;

namespace mirte {

// Asks the window manager for the frame it will give `window`, which must
// not be mapped yet (the X11 window manager protocol's request for frame
// extents). Nothing when there is no window manager that answers, or on a
// platform other than X11.
std::optional<QMargins> RequestFrameExtents(QWidget* window);

}  // namespace mirte
