// Running the controller's procedures beside the windows. A procedure runs on
// a worker thread of its own while the windows' thread goes on taking its
// events: repaints, timers, clicks on the windows that are enabled, and the
// procedure's own calls to the windows, which arrive as queued calls. A
// question the procedure asks (a message box) blocks the worker, not the
// windows, until the user has answered it.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <functional>
#include <type_traits>
#include <utility>

namespace namelor {

// Runs `job` on a worker thread and returns when it has ended; an exception
// it throws is thrown again here. The caller's event loop runs meanwhile, so
// the windows that could start another procedure must be disabled or modal:
// this function itself does not refuse a second job.
void RunBeside(const std::function<void()>& job);

// How many RunBeside calls are waiting on the windows' thread: each one's
// loop is below the events it takes, so a caller that must wait for a
// procedure's end can only do so from a depth of its own.
int ProceduresRunning();

// True on the thread of the windows.
inline bool OnWindowsThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A call to a window from a procedure: on the windows' thread it runs at
// once; from a worker it is queued to the window's thread, in the order of
// the calls, and the worker goes on.
template <class F>
void PostToWindow(QObject* window, F&& f) {
  if (OnWindowsThread())
    f();
  else
    QMetaObject::invokeMethod(window, std::forward<F>(f), Qt::QueuedConnection);
}

// A question or a box from a procedure: from a worker it runs on the
// window's thread after the calls queued before it, and the worker waits for
// its answer.
template <class F>
auto AskWindow(QObject* window, F&& f) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (OnWindowsThread()) return f();
  if constexpr (std::is_void_v<R>) {
    QMetaObject::invokeMethod(window, std::forward<F>(f), Qt::BlockingQueuedConnection);
  } else {
    R result{};
    QMetaObject::invokeMethod(window, std::forward<F>(f), Qt::BlockingQueuedConnection, &result);
    return result;
  }
}

}  // namespace namelor
