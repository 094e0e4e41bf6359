// How the program's modal windows (settings dialogs, the about box, message
// boxes) sit on the desktop: a title bar and a close box only, owned by the
// main window, centred over it.
#pragma once

class QWidget;

namespace mirte {

// Gives `dialog` a frame with a title bar and a close box, and neither a
// minimise nor a maximise button.
void UseDialogFrame(QWidget* dialog);

// The window that owns `dialog`: its parent's window, or else the active
// window. Null when there is none.
QWidget* DialogOwner(const QWidget* dialog);

// Moves `dialog`, at its final size and not yet mapped, so that its outer
// frame is centred over its owner's. The window system adds the dialog's
// frame only when it maps it; the owner's frame stands in for it, since the
// same window manager draws both. Nothing happens without a visible owner.
void CentreOverOwner(QWidget* dialog);

}  // namespace mirte
