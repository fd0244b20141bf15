/*
 * Builds the Russian wording for questions and block events, which the default handlers of the
 * views pass on to their text methods.
 */
#include "transfer/views.h"

#include "link/exchange.h"
#include "platform/hex.h"

namespace namelor {

std::string QuestionText(Question question, const std::string& path) {
  switch (question) {
    case Question::Key: return "Установите электронный ключ ";
    case Question::Restart: return "Перезапустить ЛОРИМ?";
    case Question::Overwrite:
      return "Список названий записан раньше, при переписи возможны некорректные названия. "
             "Выполнить данный режим ?";
    case Question::ReplaceFile: return "Файл " + path + " уже существует. Заменить его?";
  }
  return "";
}

std::string BlockText(const BlockEvent& block) {
  // Returns without a status, because a write is announced before its exchange and the field holds
  // no outcome yet.
  if (block.op == BlockEvent::Op::Write) return "Запись списка имен по адресу  " + Hex4(block.address);
  return "Чтение списка имен по адресу  " + Hex4(block.address) + "   " + StatusText(block.status);
}

}  // namespace namelor
