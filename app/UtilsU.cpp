/*
 * Path, help page and window placement helpers that hold no state of their own. Paths stay byte
 * strings and are turned into QString where Qt needs one, with a round-trip check where a name
 * might not be UTF-8. Opening a document goes from its text through DocumentUrl to the desktop's
 * opener. The placement functions keep the arithmetic apart from the widgets: CenteredOrigin and
 * PlaceOnScreens work on plain numbers, and ScreenAreas supplies the rectangles in the order
 * PlaceOnScreens relies on.
 */
#include "app/UtilsU.h"

#include <sys/stat.h>

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <filesystem>

#include "app/QtPlatform.h"

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  // When the absolute form cannot be had, the path is folded as given. Folding "/tmp/a/../b/"
  // leaves "/tmp/b/", whose last slash is then dropped; "/" alone is kept.
  if (ec) p = path;
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool PathExists(const std::string& path) {
  struct stat st;
  // stat looks at a link's target, so a link that points nowhere counts as absent.
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

std::string ShowablePath(const std::string& path) {
  std::string shown = path;
  // A path can be shown when it survives the trip to QString and back unchanged. Each failed round
  // cuts the last component, down to an empty string if need be.
  while (!shown.empty() && QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())).toUtf8().toStdString() != shown) {
    // The search starts before a trailing slash, or the cut would remove nothing and the loop
    // would never end. With a bad byte in b, "/x/b/c" becomes "/x/b/" and then "/x/".
    const size_t slash = shown.find_last_of('/', shown.size() > 1 ? shown.size() - 2 : 0);
    shown.erase(slash == std::string::npos ? 0 : slash + 1);
  }
  return shown;
}

QUrl DocumentUrl(const std::string& document) {
  // Only these schemes pass as addresses; anything else is a file, so a listed file whose name
  // looks like some other scheme can never start another handler.
  for (const char* scheme : {"http://", "https://", "mailto:", "file://"})
    if (QString::fromStdString(document).startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
      return QUrl(QString::fromStdString(document));
  const QByteArray path = QByteArray::fromStdString(AbsolutePath(document));
  if (QString::fromUtf8(path).toUtf8() == path) return QUrl::fromLocalFile(QString::fromUtf8(path));
  // A name that is no UTF-8: its bytes percent-encoded as they are, so the URL still names it.
  return QUrl::fromEncoded("file://" + path.toPercentEncoding("/!$&'()*+,;=:@"));
}

void ShellOpenDocument(const std::string& document) {
  if (document.empty()) return;
  const QUrl url = DocumentUrl(document);
  // The desktop's opener gets the URL as one argument, never a command line; when nothing
  // opens it, nothing is said.
  if (url.isValid()) QDesktopServices::openUrl(url);
}

std::string HelpPagePath() { return ProgramDir() + "help/index.html"; }

std::string ResolveHelpPage() {
  const std::string installed = HelpPagePath();
  if (PathExists(installed)) return installed;
  const QString builtIn = QStringLiteral(":/help/index.html");
  if (!QFileInfo::exists(builtIn)) return installed;
  // QFile::copy writes a temporary file beside the target and renames it.
  const QString copy = QString::fromStdString(UserCacheDir() + "index.html");
  // QFile::copy refuses to overwrite, so an earlier copy has to go first.
  QFile::remove(copy);
  return QFile::copy(builtIn, copy) ? copy.toStdString() : installed;
}

TPoint CenteredOrigin(int boxClientWidth, int boxClientHeight, int imageWidth, int imageHeight) {
  // A 50 pixel image in a 101 pixel box starts at 25, leaving 26 on the far side.
  return {imageWidth < boxClientWidth ? (boxClientWidth - imageWidth) / 2 : 0,
          imageHeight < boxClientHeight ? (boxClientHeight - imageHeight) / 2 : 0};
}

void CenterImageInBox(QWidget* image, QScrollArea* box) {
  if (image == nullptr || box == nullptr) return;
  if (box->widget() == image) {
    // The scroll area places its own widget; centred alignment gives the same arithmetic and
    // keeps it there when the box is resized or scrolled.
    box->setAlignment(Qt::AlignCenter);
    return;
  }
  const QWidget* viewport = box->viewport();
  const TPoint at = CenteredOrigin(viewport->width(), viewport->height(), image->width(), image->height());
  image->move(at.X, at.Y);
}

TRect PlaceOnScreens(int64_t left, int64_t top, int64_t width, int64_t height, const std::vector<TRect>& screens) {
  const auto clampTo32 = [](int64_t v) {
    // Half the 32-bit range on each side keeps right minus left within 32 bits as well.
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
  };
  if (screens.empty())
    return Rect(clampTo32(left), clampTo32(top), clampTo32(left + width), clampTo32(top + height));
  const TRect* best = &screens.front();
  int64_t bestArea = 0;
  for (const TRect& s : screens) {
    // The sums are 64-bit, so extreme saved values do not wrap as 32-bit ones would.
    const int64_t w = std::min<int64_t>(left + width, s.Right) - std::max<int64_t>(left, s.Left);
    const int64_t h = std::min<int64_t>(top + height, s.Bottom) - std::max<int64_t>(top, s.Top);
    // Both sides must be positive, since two negative ones would multiply to a false area. On
    // equal areas the earlier screen wins, and with no overlap the first one stays.
    if (w > 0 && h > 0 && w * h > bestArea) best = &s, bestArea = w * h;
  }
  // The size is limited before the position, because the position's upper bound depends on it. On
  // a screen from 0 to 1920, a window 400 wide saved at 1800 moves to 1520; one 3000 wide shrinks
  // to 1920 and starts at 0.
  const int64_t w = std::clamp<int64_t>(width, 1, std::max(1, best->Width()));
  const int64_t h = std::clamp<int64_t>(height, 1, std::max(1, best->Height()));
  const int64_t x = std::clamp<int64_t>(left, best->Left, best->Right - w);
  const int64_t y = std::clamp<int64_t>(top, best->Top, best->Bottom - h);
  return Rect(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + w), static_cast<int32_t>(y + h));
}

std::vector<TRect> ScreenAreas() {
  std::vector<TRect> areas;
  QScreen* primary = QGuiApplication::primaryScreen();
  const auto add = [&areas](const QScreen* s) {
    const QRect r = s->availableGeometry();
    // QRect::right() is one less than left plus width, so the exclusive edges are computed from
    // the size.
    areas.push_back(Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()));
  };
  if (primary) add(primary);
  for (const QScreen* s : QGuiApplication::screens())
    if (s != primary) add(s);
  return areas;
}

void CenterOnDesktop(QWidget* window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (window == nullptr || screen == nullptr) return;
  const QRect desk = screen->availableGeometry();
  // The frame includes the title bar and borders, and move() places the frame's corner, so the two
  // agree.
  const QRect frame = window->frameGeometry();
  window->move(desk.left() + (desk.width() - frame.width()) / 2, desk.top() + (desk.height() - frame.height()) / 2);
}

void CenterOnDesktopOnce(QWidget* window, bool& centred) {
  if (centred) return;
  // The flag is the caller's, one per window, and is set even if no screen was there to centre on.
  centred = true;
  CenterOnDesktop(window);
}
