// What the main window needs of the folder search, the folder browser, the About box, the shell
// helpers and the colour-reduction window, in one place, until those windows are merged here.
#pragma once

#include <string>
#include <vector>

class QCheckBox;
class QScrollArea;
class QWidget;

namespace mainbridge {
// Files under folder (ending in "/") whose extension is one of exts ("gif;jpg"), sorted by name.
std::vector<std::string> CollectFiles(const std::string& folder, const std::string& exts, bool recurse);
// The folder browser: true and folder set on OK; the custom check box, when given, is copied in
// and written back on OK.
bool BrowseFolder(QWidget* parent, std::string& folder, const std::string& text, const std::string& title,
                  QCheckBox* custom);
void ShowAboutBox(QWidget* parent);
void OpenDocument(const std::string& pathOrUrl);
void CenterImageInBox(QWidget* image, QScrollArea* box);
void ShowColorReduction();
// The About box, the colour-reduction window and the palette viewer, created after the main window.
void CreateOtherForms();
void DestroyOtherForms();
}  // namespace mainbridge
