// Helpers several windows share: opening a document with the desktop's associated program,
// centring an image control in a scroll box, and centring a window on the desktop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/SysUtils.h"

class QScrollArea;
class QUrl;
class QWidget;

// Paths are bytes, from the file system to the file system: a name need not be UTF-8. A QString
// holds a path only to show it (QFile::decodeName, lossy), or one that came from Qt, whose
// lists hold UTF-8 names only.

// The absolute form of path, "." and ".." folded, without touching the file system's names.
std::string AbsolutePath(const std::string& path);
// Whether a file (or folder) is there, following links.
bool PathExists(const std::string& path);
// Qt lists and enters only folders whose names are UTF-8 (it skips every other name): the
// longest leading part of path, cut after a "/", that it can show.
std::string ShowablePath(const std::string& path);

// Opens a file path, an http(s) address or a "mailto:" link with the program the desktop
// associates with it. Nothing is shown when nothing opens, and no command line is ever built.
void ShellOpenDocument(const std::string& document);
// What ShellOpenDocument hands to the desktop: an http, https, mailto or file URL as written,
// anything else as a local path (made absolute, its bytes percent-encoded as they are).
QUrl DocumentUrl(const std::string& document);

// The program's own help page, installed beside the executable as help/index.html.
std::string HelpPagePath();
// The help page to open: the installed one; else a fresh copy of the page built into the program
// (the resource ":/help/index.html", once registered) in the user's cache folder; else the
// installed path, which then opens nothing.
std::string ResolveHelpPage();

// Where an image of the given size sits in a box's client area: centred on each axis where it is
// smaller (an odd spare pixel goes to the right or bottom), else at 0.
TPoint CenteredOrigin(int boxClientWidth, int boxClientHeight, int imageWidth, int imageHeight);
// Moves image (the box's widget, or a child of its viewport) to CenteredOrigin in the box's
// viewport, keeping its size; a larger image sits at the origin and the scroll bars take over.
void CenterImageInBox(QWidget* image, QScrollArea* box);

// Where a window whose frame was saved at (left, top) with the size width x height goes back on
// the screens (their available areas, the primary one first): onto the screen it overlaps most,
// else the primary one, no larger than that screen and wholly on it. Without screens, as saved.
TRect PlaceOnScreens(int64_t left, int64_t top, int64_t width, int64_t height, const std::vector<TRect>& screens);
// The available areas of the screens, the primary one first.
std::vector<TRect> ScreenAreas();

// Moves a top-level window so its frame sits in the middle of the primary screen's work area (an
// odd spare pixel goes to the right or bottom). Nothing moves without a screen.
void CenterOnDesktop(QWidget* window);
// The first time only (centred false, then set): CenterOnDesktop. A window placed once this way
// stays where the user moves it when it is shown again.
void CenterOnDesktopOnce(QWidget* window, bool& centred);
