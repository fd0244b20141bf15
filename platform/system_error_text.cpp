/*
 * Turns an error number passed by the caller into a message through one switch, without reading
 * errno itself, so the caller must save the code before other calls change it.
 */
#include "platform/system_error_text.h"

#include <cerrno>
#include <cstring>

namespace namelor {

std::string SystemErrorText(int err) {
  switch (err) {
    case ENOENT: return "Нет такого файла или каталога";
    case EACCES: return "Отказано в доступе";
    case EPERM: return "Операция не позволена";
    case EBUSY: return "Устройство или ресурс занято";
    case EEXIST: return "Файл уже существует";
    case EISDIR: return "Это каталог";
    case ENOTDIR: return "Это не каталог";
    case EROFS: return "Файловая система доступна только для чтения";
    case ENOSPC: return "На устройстве не осталось свободного места";
    case EIO: return "Ошибка ввода-вывода";
    case EFBIG: return "Файл слишком велик";
    case ENAMETOOLONG: return "Слишком длинное имя файла";
    // EMFILE is the limit of this process, ENFILE that of the whole system, hence the two
    // wordings.
    case EMFILE: return "Слишком много открытых файлов";
    case ENFILE: return "Слишком много открытых файлов в системе";
    case ENODEV: return "Нет такого устройства";
    case ENXIO: return "Нет такого устройства или адреса";
#ifdef EDQUOT
    // Guarded, like the network codes below, so that the file builds where the macro is not
    // defined.
    case EDQUOT: return "Превышена дисковая квота";
#endif
#ifdef ECONNREFUSED
    case ECONNREFUSED: return "В соединении отказано";
#endif
#ifdef ETIMEDOUT
    case ETIMEDOUT: return "Время ожидания соединения истекло";
#endif
#ifdef ECONNRESET
    case ECONNRESET: return "Соединение разорвано другой стороной";
#endif
#ifdef EHOSTUNREACH
    case EHOSTUNREACH: return "Нет маршрута до узла";
#endif
#ifdef ENETUNREACH
    case ENETUNREACH: return "Сеть недоступна";
#endif
    // Takes 0 and unknown numbers too. The returned string is a copy, so a later strerror call
    // cannot overwrite it.
    default: return std::strerror(err);
  }
}

}  // namespace namelor
