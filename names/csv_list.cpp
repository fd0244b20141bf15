/*
 * Turns a NameList into CSV text and back, with places from PlacesOf as the common key between a
 * row and a record. Export walks the places in order and writes one row for each. Import picks the
 * separator from the first line, splits the text into rows, matches each row to a place, checks
 * its name and code, and stores them in a scratch list. Refusals are collected while the remaining
 * rows are still checked, and the caller's list is replaced only when there are none. Texts are
 * UTF-8 on the CSV side and Windows-1251 bytes in the list.
 */
#include "names/csv_list.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "names/cp1251.h"
#include "names/list_diff.h"
#include "names/list_files.h"

namespace namelor {

namespace {

// Export puts these bytes first; ParseCsv strips them if present, since otherwise they would
// become part of the first header field.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kHeader = "категория;номер;запись;имя;код";

// Doubles inner quotes, so a"b becomes "a""b"; SplitRows undoes exactly this.
std::string Quoted(std::string_view s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

// `line` is where the row starts in the text, counted from 1, and is the number a refusal reports.
struct Row {
  int line = 0;
  std::vector<std::string> fields;
};

// Splits the text into rows of fields; a quoted field may hold the
// separator, doubled quotes and line ends. Blank lines are no rows.
std::vector<Row> SplitRows(std::string_view text, char sep) {
  std::vector<Row> rows;
  Row row;
  std::string field;
  // `any` records that something was seen in the current row, so a row holding just "" still
  // counts as a row although its only field is empty.
  bool quoted = false, any = false;
  int line = 1;
  row.line = 1;
  auto endRow = [&]() {
    if (any || !row.fields.empty() || !field.empty()) {
      row.fields.push_back(field);
      rows.push_back(std::move(row));
    }
    // Leaves `line` at 0; the caller sets it for the next row.
    row = Row{};
    field.clear();
    any = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        // Two quotes in a row inside a quoted field stand for one; the second is skipped here so
        // that it does not end the field.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == sep) {
      row.fields.push_back(field);
      field.clear();
      // The '\r' of a "\r\n" pair is dropped and the '\n' ends the row, so the pair counts as one
      // line end. A '\r' on its own ends the row itself.
      any = true;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    } else if (c == '\n' || c == '\r') {
      endRow();
      row.line = ++line;
    } else {
      field += c;
      any = true;
    }
  }
  // The last row may lack a line end; after a final line end this call adds nothing.
  endRow();
  return rows;
}

// Strips spaces and tabs at both ends only; blanks inside the text stay.
std::string Trim(std::string s) {
  auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && blank(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// Takes one to six decimal digits without a sign. The length limit keeps the value at 999999 or
// below, so the int cannot overflow.
std::optional<int> Number(const std::string& s) {
  if (s.empty() || s.size() > 6) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Reads blank-separated pairs of exactly two hex digits: "0A 1B" gives the bytes 0x0A and 0x1B,
// while "A" and "0A1B" are rejected. More than kNameTextSize bytes are rejected too.
std::optional<std::string> CodeBytes(const std::string& s) {
  std::string out;
  std::istringstream in(s);
  std::string pair;
  while (in >> pair) {
    if (pair.size() != 2 || !std::isxdigit(static_cast<unsigned char>(pair[0])) ||
        !std::isxdigit(static_cast<unsigned char>(pair[1])))
      return std::nullopt;
    out += static_cast<char>(std::stoi(pair, nullptr, 16));
  }
  if (out.size() > static_cast<std::size_t>(kNameTextSize)) return std::nullopt;
  return out;
}

std::string PlaceName(const RecordPlace& p) {
  if (p.Category.empty()) return "запись " + std::to_string(p.Record);
  return "«" + p.Category + "» " + std::to_string(p.Entry);
}

// The place a row names: by its record, or by its category and number.
// None, and `reason`, when there is no such place or the two disagree.
const RecordPlace* RowPlace(const std::string& category, const std::string& entryText, const std::string& recordText,
                            const std::vector<RecordPlace>& places, const std::map<int, const RecordPlace*>& byRecord,
                            std::string& reason) {
  // Stays empty when the row gives no number, which is allowed beside a record; text that is not a
  // number is refused at once.
  std::optional<int> entry;
  if (!entryText.empty() && !(entry = Number(entryText))) {
    reason = "неверный номер «" + entryText + "»";
    return nullptr;
  }
  if (!recordText.empty()) {
    auto record = Number(recordText);
    // A record text that is not a number takes the same path as an unknown record.
    auto it = record ? byRecord.find(*record) : byRecord.end();
    if (it == byRecord.end()) {
      reason = "запись «" + recordText + "» не входит в список этой модели";
      return nullptr;
    }
    const RecordPlace* place = it->second;
    // Only the fields the row fills in are compared, so a record alone is enough to name a place.
    if ((!category.empty() && category != place->Category) || (entry && *entry != place->Entry)) {
      reason = "запись " + recordText + " - это " + PlaceName(*place) + ", а не «" + category + "» " + entryText;
      return nullptr;
    }
    return place;
  }
  const RecordPlace* place = nullptr;
  // Without a record, both category and number are needed. The returned pointer points into
  // `places`, which must outlive its use.
  for (const RecordPlace& p : places)
    if (!category.empty() && p.Category == category && entry && p.Entry == *entry) place = &p;
  if (!place) reason = "нет места «" + category + "» " + entryText + " в списке этой модели";
  return place;
}

// A row's name (UTF-8) as the name bytes (Windows-1251); none, and `reason`,
// when a character is not one of a name's or the name is too long for the display.
std::optional<std::string> RowName(const std::string& name, std::string& reason) {
  bool exact = true;
  const std::string text = Utf8ToCp1251(name, '?', &exact);
  if (!exact) {
    reason = "символ, которого нет в наборе символов имени";
    return std::nullopt;
  }
  for (char c : text)
    if (!IsNameChar(static_cast<std::uint8_t>(c))) {
      // The character goes back to UTF-8 because the reasons are UTF-8 texts.
      reason = "недопустимый символ «" + Cp1251ToUtf8(std::string(1, c)) + "»";
      return std::nullopt;
    }
  // After the conversion one byte is one character, so size() is the character count the message
  // gives.
  if (text.size() > static_cast<std::size_t>(kNameTextSize) || TooLong(text)) {
    reason = "имя длиннее строки индикатора (" + std::to_string(text.size()) + " символов, можно " +
             std::to_string(std::max(0, NameLimit(text))) + ")";
    return std::nullopt;
  }
  return text;
}

}  // namespace

std::string ExportCsv(const NameList& list, DeviceModel model) {
  std::string out(kBom);
  out += kHeader;
  out += "\r\n";
  for (const RecordPlace& p : PlacesOf(model)) {
    // A place with a negative Entry gets an empty number field, and its row is found again on
    // import through the record.
    out += p.Category + ";" + (p.Entry >= 0 ? std::to_string(p.Entry) : std::string()) + ";" +
           std::to_string(p.Record) + ";" + Quoted(Cp1251ToUtf8(list[static_cast<std::size_t>(p.Record)].Str())) +
           ";";
    // The separator before the code is written in either case, so a place without a code record
    // still ends in an empty fifth field.
    if (p.CodeRecord >= 0) out += CodeHex(list[static_cast<std::size_t>(p.CodeRecord)]);
    out += "\r\n";
  }
  return out;
}

FileResult SaveCsvFile(const std::string& path, const NameList& list, DeviceModel model) {
  return ReplaceFileContents(path, ExportCsv(list, model));
}

std::string RefusalText(const CsvImportResult& result) {
  std::string s;
  if (!result.File.ok) s += result.File.error + "\n";
  for (const CsvRefusal& r : result.Refused) s += "строка " + std::to_string(r.Line) + ": " + r.Reason + "\n";
  return s;
}

CsvImportResult ParseCsv(std::string_view text, DeviceModel model, NameList& list) {
  CsvImportResult result;
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  const std::string_view firstLine = text.substr(0, text.find('\n'));
  // A comma is chosen only when the first line has a comma and no semicolon; a line with both, or
  // with neither, gives ';'.
  const char sep = firstLine.find(';') == std::string_view::npos && firstLine.find(',') != std::string_view::npos
                       ? ','
                       : ';';
  std::vector<Row> rows = SplitRows(text, sep);
  auto refuse = [&](int line, std::string reason) { result.Refused.push_back({line, std::move(reason)}); };
  if (rows.empty()) {
    refuse(1, "нет строки заголовка");
    return result;
  }

  const std::vector<RecordPlace> places = PlacesOf(model);
  std::map<int, const RecordPlace*> byRecord;
  for (const RecordPlace& p : places) byRecord[p.Record] = &p;

  // Rows are stored here and not in `list`, so a refusal late in the text cannot leave the caller
  // with a half-read list. Places without a row stay zero.
  NameList fresh{};
  std::map<int, int> givenAt;  // record -> line of the row that gave it
  // Row 0 is the header and is skipped.
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const Row& row = rows[k];
    if (row.fields.size() < 4 || row.fields.size() > 5) {
      refuse(row.line, "ожидается 4 или 5 полей, а не " + std::to_string(row.fields.size()));
      continue;
    }
    const std::string category = Trim(row.fields[0]);
    const std::string entryText = Trim(row.fields[1]);
    const std::string recordText = Trim(row.fields[2]);
    // Not trimmed, unlike the other fields: blanks at the ends belong to the name.
    const std::string& name = row.fields[3];
    const std::string codeText = row.fields.size() > 4 ? Trim(row.fields[4]) : std::string();

    std::string reason;
    const RecordPlace* place = RowPlace(category, entryText, recordText, places, byRecord, reason);
    if (!place) {
      refuse(row.line, reason);
      continue;
    }
    if (auto earlier = givenAt.find(place->Record); earlier != givenAt.end()) {
      refuse(row.line, PlaceName(*place) + " уже задана в строке " + std::to_string(earlier->second));
      continue;
    }
    // Noted before the name and code are checked, so a second row for the same place is reported
    // as a duplicate even if this one is refused below.
    givenAt[place->Record] = row.line;

    const std::optional<std::string> text = RowName(name, reason);
    if (!text) {
      refuse(row.line, reason);
      continue;
    }
    std::optional<std::string> code;
    if (!codeText.empty()) {
      // An empty code field is accepted for any place; a filled one needs a place with a code
      // record.
      if (place->CodeRecord < 0) {
        refuse(row.line, "код задается только для рабочего стола");
        continue;
      }
      if (!(code = CodeBytes(codeText))) {
        refuse(row.line, "неверный код «" + codeText + "»: ожидаются шестнадцатеричные байты, например 0A 1B");
        continue;
      }
    }
    StoreName(fresh, place->Record, *text);
    if (code) StoreName(fresh, place->CodeRecord, *code);
  }
  if (result.Refused.empty()) list = fresh;
  return result;
}

CsvImportResult ImportCsvFile(const std::string& path, DeviceModel model, NameList& list) {
  // Binary mode hands the line ends to SplitRows unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    CsvImportResult r;
    r.File = FileResult::Failure(errno);
    return r;
  }
  std::ostringstream text;
  // An empty file leaves `text` empty, and ParseCsv then refuses it for having no header row.
  text << in.rdbuf();
  if (in.bad()) {
    CsvImportResult r;
    r.File = FileResult::Failure(errno);
    return r;
  }
  return ParseCsv(text.str(), model, list);
}

bool IsCsvPath(std::string_view path) {
  if (path.size() < 4) return false;
  std::string ext(path.substr(path.size() - 4));
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes of a non-ASCII path can be as plain char.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".csv";
}

}  // namespace namelor
