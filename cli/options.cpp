/*
 * Turns the command line into an Options and builds the help text. The option table runs first,
 * filling the fields and collecting the bare words; the first bare word is the command, and
 * TakeFiles gets the rest. Options are therefore read before the command is known, and whether
 * they belong to it is decided only in TakeFiles, which also puts the file names into their
 * fields. A failure leaves its text in `error` and returns no Options. The help joins a fixed text
 * with scan times calculated by ScanTimeText.
 */
#include "cli/options.h"

#include "platform/command_line.h"
#include "settings/link_settings.h"
#include "cli/line_commands.h"
#include "transfer/line_scan.h"

namespace namelor::cli {

namespace {

// --baud takes a baud index 0..6 or one of the rates themselves.
bool BaudInto(std::optional<int>& baud, const std::string& text) {
  // The upper limit is the highest rate, so one range check serves both forms; what lies between
  // the indices and the rates is sorted out below.
  const auto n = WholeNumber(text, 0, 19200);
  if (!n) return false;
  // No rate is as low as 6, so a small number can only be an index: "6" is stored as 6.
  if (*n <= 6) {
    baud = static_cast<int>(*n);
    return true;
  }
  // A rate is stored as its index in kBaudTable, so the rest of the program sees one form. A
  // number such as 500, which is not a rate, matches nothing and is refused.
  for (int i = 0; i < 7; ++i)
    if (kBaudTable[i] == *n) {
      baud = i;
      return true;
    }
  return false;
}

// What each command takes: its files, and the options that belong to it.
// Empty: the command line can be used.
std::string TakeFiles(Options& o, const std::vector<std::string>& files, const std::optional<std::string>& output,
                      bool answerGiven) {
  // Most commands need to know only whether -o was there; `output` is dereferenced only after this
  // has been tested.
  const bool outputGiven = output.has_value();
  // The reverse is accepted: a certificate without --tls-key, since the key may be in the
  // certificate's file.
  if (o.tlsKey && !o.tlsCert) return "--tls-key: ключ клиента без его сертификата (--tls-cert)";
  // Gathers the options that matter only in an exchange with a controller, so the commands that
  // work on files, and ports, can refuse them with one test. --model is left out because show,
  // export, import and diff accept it; --trace, --force, --json and --stop-on-error have tests of
  // their own below. A new line option has to be added here, or those commands would silently
  // accept it.
  const bool linkOptions = o.port || o.tlsCa || o.tlsCert || o.tlsKey || o.link || o.protocol || o.crc || !o.nets.empty() || o.baud || o.passwordFile ||
                           o.askPassword || answerGiven || o.loader || o.service || o.verify;
  if (o.trace && o.command != Command::Read && o.command != Command::Write)
    return "--trace относится только к обмену с ЛОРИМ (read, write)";
  if (o.force && o.command != Command::Write) return "--force относится только к записи (write)";
  if (o.json && o.command != Command::Scan) return "--json относится только к опросу линии (scan)";
  if (o.stopOnError && o.command != Command::Read && o.command != Command::Write)
    return "--stop-on-error относится только к чтению и записи (read, write)";
  const bool severalNets = o.nets.size() > 1;
  // Each number runs as a session with its own trace name, so without {net} they would all name
  // one file. With --net 3,5 the pattern trace-{net}.txt gives trace-3.txt and trace-5.txt.
  if (severalNets && o.trace && o.trace->find("{net}") == std::string::npos && o.command != Command::Scan)
    return "--trace с несколькими сетевыми номерами: в имени файла нужен {net} (например trace-{net}.txt)";
  switch (o.command) {
    case Command::Read:
      if (!files.empty()) return "read: лишний аргумент " + files.front() + " (файл задаётся -o)";
      if (!outputGiven) return "read: не указан файл списка: -o ФАЙЛ";
      // Read takes line options, so it cannot use the common test and has to refuse the two that
      // belong to write by name.
      if (o.loader) return "--loader относится только к записи (write)";
      if (o.verify) return "--verify относится только к записи (write)";
      // The same rule as for --trace: every controller's list needs a file name of its own. A
      // single number may go without the pattern.
      if (severalNets && output->find("{net}") == std::string::npos)
        return "read с несколькими сетевыми номерами: в имени файла -o нужен {net} (например -o plant-{net}.l17)";
      o.file = *output;
      break;
    case Command::Write:
      if (outputGiven) return "write: -o не используется; файл списка задаётся аргументом";
      // Several network numbers still take one file here, as the same list goes to each
      // controller.
      if (files.size() != 1) return "write: нужен ровно один файл списка";
      o.file = files.front();
      // The port, link and protocol options stay allowed with --loader; only those for the search
      // and the password are refused.
      if (o.loader && (!o.nets.empty() || o.baud || o.passwordFile || o.askPassword))
        return "--loader: без поиска связи и пароля; --net, --baud и пароль к нему не относятся";
      break;
    case Command::Show:
      if (outputGiven || linkOptions) return "show принимает только --model и файл списка";
      if (files.size() != 1) return "show: нужен ровно один файл списка";
      o.file = files.front();
      break;
    case Command::Export:
    // Both directions keep the input in `file` and the output in `file2`, so they share one branch
    // and differ only in the words of their messages.
    case Command::Import: {
      const char* what = o.command == Command::Export ? "export" : "import";
      if (linkOptions) return std::string(what) + " принимает только --model, файл и -o ФАЙЛ";
      if (files.size() != 1)
        return o.command == Command::Export ? "export: нужен ровно один файл списка"
                                            : "import: нужен ровно один файл CSV";
      if (!outputGiven)
        return o.command == Command::Export ? "export: не указан файл CSV: -o ФАЙЛ.csv"
                                            : "import: не указан файл списка: -o ФАЙЛ";
      o.file = files.front();
      o.file2 = *output;
      break;
    }
    case Command::Scan:
      // Scan prints its result to standard output, so neither -o nor a bare file name has a place
      // here.
      if (outputGiven || !files.empty()) return "scan: файлы не используются";
      if (o.passwordFile || o.askPassword) return "scan не посылает пароль: --password-file и --ask-password не нужны";
      // linkOptions cannot be used for this test, because it includes the port, --net and --baud,
      // which scan needs.
      if (o.loader || o.verify || o.service || o.trace || answerGiven)
        return "scan принимает только параметры линии, --net, --json и -q";
      break;
    case Command::Ports:
      // The model is tested separately because linkOptions does not cover it.
      if (outputGiven || linkOptions || o.model || !files.empty())
        return "ports не принимает параметров";
      break;
    case Command::Diff:
      if (outputGiven || linkOptions) return "diff принимает только --model и два файла списка";
      // The order is kept: the first name becomes the left side of the comparison and the second
      // the right.
      if (files.size() != 2) return "diff: нужны два файла списка";
      o.file = files[0];
      o.file2 = files[1];
      break;
    // Help and Version return from ParseOptions before this function is called.
    default:
      break;
  }
  // The commands that take no password have returned by now, so this concerns read and write. The
  // check comes last, which lets a more basic mistake be reported first.
  if (o.passwordFile && o.askPassword) return "--password-file и --ask-password исключают друг друга";
  return {};
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options o;
  // o.answer holds a value even when neither option was given, so a separate flag records that the
  // user chose one. TakeFiles needs it to refuse --yes and --no where no question can arise.
  bool answerGiven = false;
  std::optional<std::string> output;
  std::vector<std::string> positional;

  // Lets each check below set the message and return the empty result in one statement.
  auto fail = [&](std::string text) -> std::optional<Options> {
    error = std::move(text);
    return std::nullopt;
  };
  // --yes and --no: the same one again is harmless, the other one is not.
  auto answer = [&](Answer a) {
    // The returned function runs later, during Parse, when `answer` has already returned; `a` is
    // therefore captured by value, while `o` and `answerGiven` are locals of ParseOptions and
    // still exist. --yes --yes passes; --yes --no returns false, and the table gives its message.
    return [&o, &answerGiven, a] {
      if (answerGiven && o.answer != a) return false;
      o.answer = a;
      answerGiven = true;
      return true;
    };
  };

  OptionTable table([](const std::string& arg) { return "неизвестный параметр " + arg; });
  table.Stop("-h --help", [&] { o.command = Command::Help; })
      .Stop("--version", [&] { o.command = Command::Version; })
      .Value("-o --output", "-o: не указан файл", TextInto(output)).Once("-o указан дважды")
      .Value("--port", "--port: не указано устройство", TextInto(o.port))
      .Value("--tls-ca", "--tls-ca: не указан файл", TextInto(o.tlsCa))
      .Value("--tls-cert", "--tls-cert: не указан файл", TextInto(o.tlsCert))
      .Value("--tls-key", "--tls-key: не указан файл", TextInto(o.tlsKey))
      .Value("--model", "--model: ожидается 0..3", NumberInto(o.model, 0, 3))
      .Value("--link", "--link: ожидается 0, 1, 3 или 8",
             ChoiceInto<int>(o.link, {{"0", 0}, {"1", 1}, {"3", 3}, {"8", 8}}))
      .Value("--protocol", "--protocol: ожидается trad или ft12",
             ChoiceInto<int>(o.protocol, {{"trad", 0}, {"ft12", 1}}))
      .Value("--crc", "--crc: ожидается 0, 1 или 2", NumberInto(o.crc, 0, 2))
      .Value("--net", "--net: ожидается сетевой номер 0..127 или список номеров (3,5,9-12)",
             [&](const std::string& v) {
               if (!ParseNetworkList(v, o.nets)) return false;
               // `net` is set only when the list comes down to one number: "5" gives nets {5} and
               // net 5, while "3,5-7" gives four numbers and no net. The reset drops the value of
               // an earlier --net, which would otherwise contradict the new list. Code that
               // handles one controller looks at `net`, and the choice of the batch run at the
               // size of `nets`.
               o.net.reset();
               if (o.nets.size() == 1) o.net = o.nets.front();
               return true;
             })
      .Flag("--stop-on-error", o.stopOnError)
      .Flag("--json", o.json)
      .Value("--baud", "--baud: ожидается 0..6 или 300, 600, 1200, 2400, 4800, 9600, 19200",
             [&](const std::string& v) { return BaudInto(o.baud, v); })
      .Value("--password-file", "--password-file: не указан файл", TextInto(o.passwordFile))
      .Flag("--ask-password", o.askPassword)
      .Value("--password",
             "пароль в командной строке не принимается (его видят все пользователи машины):\n"
             "используйте --password-file ФАЙЛ или --ask-password",
             [](const std::string&) { return false; })
      .Flag("-y --yes", "--yes и --no исключают друг друга", answer(Answer::Yes))
      .Flag("-n --no", "--yes и --no исключают друг друга", answer(Answer::No))
      .Value("--key-wait", "--key-wait: ожидается число секунд", NumberInto(o.keyWaitSeconds, 0, 86400))
      .Flag("--loader", o.loader)
      .Flag("--force", o.force)
      .Flag("--verify", o.verify)
      .Flag("--service", o.service)
      .Value("--trace", "--trace: не указан файл", TextInto(o.trace))
      .Flag("-q --quiet", o.quiet);
  if (!table.Parse(args, positional, error)) return std::nullopt;
  // These two need no command word and no files, so they leave before either is asked for.
  if (o.command == Command::Help || o.command == Command::Version) return o;

  if (positional.empty()) return fail("не указана команда (read, write, show, export, import или diff)");
  const std::string command = positional.front();
  // With the command removed, what is left is the list of file arguments that TakeFiles counts.
  positional.erase(positional.begin());
  // ChoiceInto builds a function that stores the matching value; it is called at once with the
  // word and returns false when nothing matches.
  if (!ChoiceInto<Command>(o.command, {{"read", Command::Read},
                                       {"write", Command::Write},
                                       {"show", Command::Show},
                                       {"export", Command::Export},
                                       {"import", Command::Import},
                                       {"diff", Command::Diff},
                                       {"ports", Command::Ports},
                                       {"scan", Command::Scan},
                                       {"help", Command::Help}})(command))
    return fail("неизвестная команда " + command);
  // The word "help" is known only now, so it needs this second exit; `namelor-cli help` with extra
  // arguments still shows the help.
  if (o.command == Command::Help) return o;

  // An empty text means the command line is usable; by then `file` and `file2` are filled in.
  if (std::string why = TakeFiles(o, positional, output, answerGiven); !why.empty()) return fail(why);
  return o;
}

namespace {
// Declared ahead because UsageText calls it and the long text stands at the end. Both unnamed
// namespaces in this source are one and the same, so this and the definition below are one
// function.
std::string UsageMain();
}

std::string UsageText() {
  // The scan times are worked out on each call from the same bounds that RunScan announces, so
  // help and scan agree when a time-out changes.
  return UsageMain() + "\nscan:\n" + ScanTimeText();
}

namespace {
std::string UsageMain() {
  // The adjacent literals join into one string, so each line needs its own \n. Nothing ties this
  // text to the option table: a new option, range or default has to be entered in both places.
  return
      "Использование:\n"
      "  namelor-cli read  [ПАРАМЕТРЫ] -o ФАЙЛ   прочитать список имен из ЛОРИМ в файл списка\n"
      "  namelor-cli write [ПАРАМЕТРЫ] ФАЙЛ      записать файл списка в ЛОРИМ\n"
      "  namelor-cli show  [--model M] ФАЙЛ      показать файл списка по категориям\n"
      "  namelor-cli export [--model M] ФАЙЛ -o ФАЙЛ.csv   файл списка в текст CSV (UTF-8)\n"
      "  namelor-cli import [--model M] ФАЙЛ.csv -o ФАЙЛ   текст CSV в файл списка; при ошибках\n"
      "                        в строках файл не пишется, ошибки выводятся с номерами строк\n"
      "  namelor-cli diff [--model M] A B        имена, различающиеся в двух файлах списка\n"
      "  namelor-cli ports                       найденные последовательные порты: путь, by-id,\n"
      "                        драйвер, коды USB, изготовитель, изделие, серийный номер\n"
      "  namelor-cli scan [ПАРАМЕТРЫ ЛИНИИ]      опрос линии: все ЛОРИМ, что отвечают, с сетевым\n"
      "                        номером, скоростью, комплектом, версией и состоянием; ЛОРИМ не\n"
      "                        останавливается, пароль не посылается; --net ограничивает номера\n"
      "                        (по умолчанию 1..127; 0 - если указан), --baud - скорость\n"
      "\n"
      "Параметры (по умолчанию - из Name.Cfg текущего каталога, без него - стандартные;\n"
      "Name.Cfg программа не изменяет и не создаёт):\n"
      "  --port УСТРОЙСТВО     последовательный порт: путь (/dev/ttyUSB0, /dev/serial/by-id/...),\n"
      "                        usb:СЕРИЙНЫЙ_НОМЕР адаптера, порт в сети (rfc2217://УЗЕЛ:ПОРТ,\n"
      "                        tcp://УЗЕЛ:ПОРТ; в TLS: rfc2217+tls://УЗЕЛ:ПОРТ, tcp+tls://УЗЕЛ:ПОРТ)\n"
      "                        или Com1..Com4\n"
      "                        (по умолчанию PortIndex из Name.Cfg; Com1..Com4 - это /dev/ttyS0..3\n"
      "                        или NAMELOR_COM1..NAMELOR_COM4)\n"
      "  --tls-ca ФАЙЛ         TLS: сертификаты центра (PEM), которыми заверен сертификат сервера,\n"
      "                        или сам сертификат сервера (по умолчанию - хранилище системы)\n"
      "  --tls-cert ФАЙЛ       TLS: сертификат клиента (PEM) для сервера, который его требует\n"
      "  --tls-key ФАЙЛ        TLS: ключ клиента (PEM; по умолчанию - в файле --tls-cert)\n"
      "  --model 0..3          0 ЛОРИМ 10 базовый, 1 минимальный, 2 расширяемый, 3 ЛОРИМ-17\n"
      "  --link 0|1|3|8        вид связи: 0 RS-232, 1 ИРПС, 3 RS-485, 8 RS-485+\n"
      "  --protocol trad|ft12  протокол обмена: традиционный или FT1.2\n"
      "  --crc 0|1|2           FT1.2: без CRC, CRC в данных, CRC вместо контрольной суммы\n"
      "  --net N               сетевой номер 0..127 (по умолчанию - подбор сетевого номера)\n"
      "  --net СПИСОК          read, write: несколько ЛОРИМ на линии по очереди (3,5,9-12), у каждого\n"
      "                        свой подбор скорости, проверки, пароль и обмен; в конце - таблица;\n"
      "                        read -o ФАЙЛ с {net} в имени (-o plant-{net}.l17); несоответствие\n"
      "                        комплекта - ЛОРИМ пропускается, в него ничего не пишется\n"
      "  --stop-on-error       read, write со СПИСКОМ: остановиться на первой ошибке\n"
      "  --json                scan: найденные ЛОРИМ в виде JSON\n"
      "  --baud 0..6|СКОРОСТЬ  скорость обмена: индекс 0..6 или 300..19200 (по умолчанию - подбор)\n"
      "  --password-file ФАЙЛ  пароль доступа: шестнадцатеричные цифры в первой строке файла\n"
      "  --ask-password        спросить пароль доступа на терминале (без отображения)\n"
      "  --yes, --no           ответ на все вопросы (электронный ключ, перезапись, перезапуск,\n"
      "                        замена файла -o); по умолчанию вопросы задаются на терминале,\n"
      "                        а без терминала ответ - \"нет\"\n"
      "  --key-wait СЕКУНДЫ    с --yes: сколько ждать установки электронного ключа (60)\n"
      "  --loader              запись в режиме загрузчика (без поиска связи)\n"
      "  --force               write: записать и файл, который не похож на список названий\n"
      "                        (без --force такой файл не записывается, код 2)\n"
      "  --verify              write: прочитать записанный список из ЛОРИМ и сравнить\n"
      "  --service             сервисный режим: Tuda.fil / OtTuda.fil в текущем каталоге\n"
      "  -q, --quiet           без строки хода обмена\n"
      "  --trace ФАЙЛ          read, write: записать обмен по линии в текстовый файл\n"
      "                        (байты пароля скрыты)\n"
      "Пароль в командной строке не принимается: его видят все пользователи машины.\n"
      "show, export, import и diff без --model берут модель по расширению файла списка\n"
      "(.lab .lam .lap .l17).\n"
      "\n"
      "Код завершения:\n"
      "  0  список прочитан и сохранён (read) или записан в ЛОРИМ (write)\n"
      "  1  связь не установлена, обмен не выполнен или отменён, ошибка файла\n"
      "  2  неверная командная строка или недопустимый пароль\n"
      "read, write с несколькими номерами: 0 - успешно со всеми ЛОРИМ, 1 - хотя бы с одним нет\n"
      "(остальные все равно выполняются). scan: 0 - найден хотя бы один ЛОРИМ, 1 - ни одного\n"
      "или опрос не завершен (порт отключен, соединение потеряно).\n"
      "diff: 0 - различий нет, 1 - есть различия, 2 - файл не прочитан или неверная командная строка.\n";
}
}  // namespace

}  // namespace namelor::cli
