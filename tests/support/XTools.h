#pragma once

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest/QTest>
#include <cstdlib>

// The X desktop's own tools as "another program", run while our event loop
// keeps going: a tool that talks to our windows (xclip reading our
// clipboard, say) needs us to answer it while it runs.
namespace vellumor::testing {

struct ToolResult {
  bool finished = false;
  int exitCode = -1;
  QByteArray out;
};

inline ToolResult RunTool(const QString& program, const QStringList& args,
                          const QByteArray* input = nullptr, int timeoutMs = 10000) {
  QProcess p;
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.start(program, args);
  ToolResult r;
  if (!p.waitForStarted(timeoutMs)) return r;
  if (input != nullptr) p.write(*input);
  p.closeWriteChannel();
  r.finished = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
  if (!r.finished) {
    p.kill();
    p.waitForFinished(1000);
    return r;
  }
  r.exitCode = p.exitCode();
  r.out = p.readAllStandardOutput();
  return r;
}

// Tells when some program has taken an X selection over since it was made,
// from the X server's own report of the new owner.
class SelectionOwnerWatch {
 public:
  explicit SelectionOwnerWatch(const QString& selection) {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) return;
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    if (fixes == nullptr || !fixes->present) return;
    notify_ = fixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    std::free(xcb_xfixes_query_version_reply(connection_,
                                             xcb_xfixes_query_version(connection_, 1, 0), nullptr));
    const QByteArray name = selection.toUpper().toLatin1();
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.constData()),
        nullptr);
    if (atom == nullptr) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    xcb_xfixes_select_selection_input(connection_, root, atom->atom,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    std::free(atom);
    // A round trip: the server watches from here on.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    watching_ = true;
  }
  ~SelectionOwnerWatch() { xcb_disconnect(connection_); }
  SelectionOwnerWatch(const SelectionOwnerWatch&) = delete;
  SelectionOwnerWatch& operator=(const SelectionOwnerWatch&) = delete;

  // True once an owner has been set; true at once when the server cannot
  // report it, so that a test goes on as it would without the watch.
  bool WaitForOwner(int timeoutMs) {
    if (!watching_) return true;
    bool owned = false;
    return QTest::qWaitFor(
        [&] {
          while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7F) == notify_ &&
                reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event)->owner != XCB_NONE)
              owned = true;
            std::free(event);
          }
          return owned;
        },
        timeoutMs);
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  uint8_t notify_ = 0;
  bool watching_ = false;
};

// Another program copies text (UTF-8) to an X selection, "clipboard" or
// "primary". xclip keeps serving it in the background until someone else
// takes the selection over. Its first process exits before the background
// one owns the selection, so that moment is waited for as well.
inline bool CopyByOtherProgram(const QByteArray& utf8, const QString& selection = "clipboard",
                               const QString& target = QString()) {
  SelectionOwnerWatch watch(selection);
  QStringList args{"-selection", selection, "-i"};
  if (!target.isEmpty()) args << "-t" << target;
  QProcess p;
  // No pipes: the background xclip would hold them open.
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start("xclip", args);
  if (!p.waitForStarted(5000)) return false;
  p.write(utf8);
  // Handed over here: the event loop's polling waits would pass it on a
  // pipe's worth at a time, seconds for a large text.
  while (p.bytesToWrite() > 0 && p.waitForBytesWritten(10000)) {
  }
  p.closeWriteChannel();
  const bool done = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000);
  return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
         watch.WaitForOwner(10000);
}

// What another program gets when it pastes from the selection, as bytes.
inline QByteArray PasteByOtherProgram(const QString& selection = "clipboard") {
  return RunTool("xclip", {"-selection", selection, "-o"}).out;
}

}  // namespace vellumor::testing
