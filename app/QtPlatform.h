// The Qt side of the core's platform services: serving the core's synchronized calls on the GUI
// thread, the once-per-file message pump, the wait cursor, hints and the program's folders.
#pragma once

#include <string>

class QAction;
class QWidget;

// Makes the core's Synchronize work under Qt's event loop: a queued call is served on the GUI
// thread through one coalesced queued invocation, and a quit the core posts closes the main
// window. Also routes the core's PumpMessages to Qt's pending events. Call once after the
// application object exists; RemoveQtWakeHook (also run by ~TApplication) undoes it.
void InstallQtWakeHook();
void RemoveQtWakeHook();

// The pump a batch runs once per file: Qt's pending events, then the core's pending
// synchronized calls for a few milliseconds while there are any, so an animated preview keeps
// moving during a long batch.
void ProcessMessages();

// The hourglass for the lifetime of the object (nests).
class THourglass {
 public:
  THourglass();
  ~THourglass();
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;
};

// Hints in "Short|Long" form: the short part is the tooltip, the long part goes to the status
// line through TApplication::OnHint when the mouse is over the widget (or one of its children
// without a hint of its own) or the action is highlighted in a menu. A hint without "|" is both.
void SetHint(QWidget* widget, const std::string& hint);
void SetHint(QAction* action, const std::string& hint);
std::string GetHint(const QWidget* widget);
std::string GetShortHint(const std::string& hint);
std::string GetLongHint(const std::string& hint);

// The folder of the executable, ending in "/".
std::string ProgramDir();
// Tests point the program folder elsewhere; an empty folder restores the executable's.
void SetProgramDir(const std::string& folder);
// True when a file can be created in the folder.
bool IsFolderWritable(const std::string& folder);
// The user's folders for this program's settings and for its cached temporary files, ending
// in "/" (created when missing).
std::string UserConfigDir();
std::string UserCacheDir();
