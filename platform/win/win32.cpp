#include "platform/win/win32.h"

#include <mmsystem.h>

#include <thread>

namespace namelor::win {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

namespace {

// The errors a COM port and the files of the program meet, in Russian
// whatever the language of Windows, worded as a Russian Windows words them.
const char* RussianErrorText(DWORD code) {
  switch (code) {
    case ERROR_INVALID_FUNCTION: return "Неверная функция";
    case ERROR_FILE_NOT_FOUND: return "Не удается найти указанный файл";
    case ERROR_PATH_NOT_FOUND: return "Системе не удается найти указанный путь";
    case ERROR_ACCESS_DENIED: return "Отказано в доступе";
    case ERROR_INVALID_HANDLE: return "Неверный дескриптор";
    case ERROR_WRITE_PROTECT: return "Носитель защищен от записи";
    case ERROR_NOT_READY: return "Устройство не готово";
    case ERROR_BAD_COMMAND: return "Устройство не опознает команду";
    case ERROR_GEN_FAILURE: return "Присоединенное к системе устройство не работает";
    case ERROR_SHARING_VIOLATION:
      return "Процесс не может получить доступ к файлу, так как этот файл занят другим процессом";
    case ERROR_NOT_SUPPORTED: return "Запрос не поддерживается";
    case ERROR_FILE_EXISTS: return "Файл существует";
    case ERROR_INVALID_PARAMETER: return "Параметр задан неверно";
    case ERROR_DISK_FULL: return "Недостаточно места на диске";
    case ERROR_SEM_TIMEOUT: return "Превышен таймаут семафора";
    case ERROR_INVALID_NAME: return "Синтаксическая ошибка в имени файла, имени папки или метке тома";
    case ERROR_BAD_PATHNAME: return "Указан недопустимый путь";
    case ERROR_BUSY: return "Требуемый ресурс занят";
    case ERROR_ALREADY_EXISTS: return "Невозможно создать файл, так как он уже существует";
    case ERROR_OPERATION_ABORTED:
      return "Операция ввода/вывода была прервана из-за завершения потока команд или по запросу приложения";
    case ERROR_IO_DEVICE: return "Запрос не был выполнен из-за ошибки ввода/вывода на устройстве";
    case ERROR_DEVICE_NOT_CONNECTED: return "Устройство не подключено";
    case ERROR_DEVICE_REMOVED: return "Устройство было удалено";
    default: return nullptr;
  }
}

// The system's own text in the language `language`; empty when it has none.
std::string FormattedText(DWORD code, DWORD language) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text) out = Utf8(std::wstring_view(text, n));
  if (text) LocalFree(text);
  return out;
}

}  // namespace

std::string SystemErrorText(DWORD code) {
  if (const char* russian = RussianErrorText(code)) return russian;
  // Any other code: in Russian where Windows has its Russian texts, else in
  // the language of Windows.
  std::string out = FormattedText(code, MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
  if (out.empty()) out = FormattedText(code, 0);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  if (out.empty()) out = "error " + std::to_string(code);
  return out;
}

namespace {

// Not in every SDK's headers yet (Windows 10 1803 and later).
constexpr DWORD kHighResolutionTimer = 0x00000002;

// A timer of the calling thread, made once; null where the system has none.
HANDLE ThreadTimer() {
  thread_local struct Timer {
    HANDLE handle = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    ~Timer() {
      if (handle) CloseHandle(handle);
    }
  } timer;
  return timer.handle;
}

}  // namespace

void SleepPrecisely(Nanos d) {
  if (d.count() <= 0) return;
  if (HANDLE timer = ThreadTimer()) {
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>((d.count() + 99) / 100);  // relative, in 100 ns
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0)
      return;
  }
  timeBeginPeriod(1);
  std::this_thread::sleep_for(d);
  timeEndPeriod(1);
}

namespace {

// Keeps the timer resolution asked for when the process has no window in
// sight (Windows 11). Looked up at run time: older systems lack the call.
void KeepTimerResolutionWhenHidden() {
  using SetInformation = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return;
  auto set = reinterpret_cast<SetInformation>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetProcessInformation")));
  if (!set) return;
  PROCESS_POWER_THROTTLING_STATE state{};
  state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  state.ControlMask = PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
  state.StateMask = 0;  // not throttled: the resolution asked for holds
  set(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state);
}

}  // namespace

TimerResolution::TimerResolution() {
  KeepTimerResolutionWhenHidden();
  raised_ = timeBeginPeriod(1) == TIMERR_NOERROR;
}

TimerResolution::~TimerResolution() {
  if (raised_) timeEndPeriod(1);
}

}  // namespace namelor::win
