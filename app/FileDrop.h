// A drop target for files dragged from a file manager: local file URLs only, copy action.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QUrl;
class QWidget;

// The path of a local file URL as the file system's bytes ("" for any other URL, and for a file
// URL of another machine).
std::string LocalFileOf(const QUrl& url);

class TDropFileTarget : public QObject {
  Q_OBJECT

 public:
  explicit TDropFileTarget(QObject* owner = nullptr);
  ~TDropFileTarget() override;

  // Starts and stops taking drops on a widget.
  void Register(QWidget* target);
  void Revoke();
  QWidget* Target() const { return target_; }

  // The local files of the last drop, in the order given.
  const std::vector<std::string>& Files() const { return files_; }
  // Fired for a drop that holds at least one local file. It runs from the event loop just after
  // the drop has been answered, so the program the files came from is not kept waiting by a
  // long batch (tests process events after the drop).
  std::function<void(const std::vector<std::string>& files)> OnDrop;
  // Whether drops are taken now; a drag over the window while this says no is refused, so the
  // program the files come from knows nothing was copied. Unset: always.
  std::function<bool()> Accepting;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* target_ = nullptr;
  std::vector<std::string> files_;
};
