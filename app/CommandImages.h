// The pictures of the window's commands where the desktop's icon theme has none: the style's own
// pictures for cut, copy, paste and colour are a waste bin, a list, a tick and a book, which read
// as other commands (a ticked Paste in the Edit menu looks like a switched-on option).
#pragma once

#include <QIcon>
#include <QList>

class QStyle;

enum class TCommandImage { Cut, Copy, Paste, Color };

// A 16 x 16 picture of the command, drawn here.
QIcon DrawnCommandImage(TCommandImage image);

// The ten command images both windows show, by index: cut, copy, paste, save, open, exit, about,
// background colour, output folder, select folder. The desktop's icon theme first, else the
// style's picture or one drawn here.
QList<QIcon> CommandImageList(const QStyle* style);
