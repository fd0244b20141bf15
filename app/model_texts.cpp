/*
 * Picks display texts by the stored model number, with no state of its own; the number is not
 * checked beforehand, so each function also answers for values above 3.
 */
#include "app/model_texts.h"

namespace namelor {

std::string MainCaption(std::uint8_t model) {
  switch (model) {
    case 0: return "Запись списка названий в базовый комплект ЛОРИМ 10";
    case 1: return "Запись списка названий в минимальный комплект ЛОРИМ 10";
    case 2: return "Запись списка названий в расширяемый комплект ЛОРИМ 10";
    case 3: return "Запись списка названий в ЛОРИМ-17";
    default: return "";
  }
}

// A value such as 4 gives " 10" here, not empty text.
std::string CommandCaptionSuffix(std::uint8_t model) { return model == 3 ? "-17" : " 10"; }

std::string NewListPhrase(std::uint8_t model) {
  switch (model) {
    case 0: return " для базового комплекта ЛОРИМ 10";
    case 1: return " для минимального комплекта ЛОРИМ 10";
    case 2: return " для расширяемого комплекта ЛОРИМ 10";
    case 3: return " для ЛОРИМ-17";
    default: return "";
  }
}

}  // namespace namelor
