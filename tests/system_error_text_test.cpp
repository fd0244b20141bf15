#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/system_error_text.h"

namespace {

// The failures users meet are worded in Russian whatever the C library's
// language; any other code keeps the library's text.
TEST(SystemErrorText, CommonFailuresAreRussian) {
  const struct {
    int err;
    const char* text;
  } cases[] = {
      {ENOENT, "Нет такого файла или каталога"},
      {EACCES, "Отказано в доступе"},
      {EBUSY, "Устройство или ресурс занято"},
      {EIO, "Ошибка ввода-вывода"},
      {ENOSPC, "На устройстве не осталось свободного места"},
      {ECONNREFUSED, "В соединении отказано"},
      {ETIMEDOUT, "Время ожидания соединения истекло"},
  };
  for (const auto& c : cases) EXPECT_EQ(namelor::SystemErrorText(c.err), c.text) << c.err;
  EXPECT_EQ(namelor::SystemErrorText(EDOM), std::strerror(EDOM));
}

}  // namespace
