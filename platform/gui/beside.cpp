#include "platform/gui/beside.h"

#include <QEventLoop>
#include <exception>
#include <thread>

namespace namelor {

namespace {
// Touched by the windows' thread only.
int running = 0;

class Counted {
 public:
  Counted() { ++running; }
  ~Counted() { --running; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};
}  // namespace

int ProceduresRunning() { return running; }

void RunBeside(const std::function<void()>& job) {
  const Counted counted;
  QEventLoop loop;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    // Queued: the loop may not have started yet; the call waits for it.
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::AllEvents);
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace namelor
