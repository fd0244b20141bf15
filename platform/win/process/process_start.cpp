// Set-up of every Windows program, before main: files opened in binary mode
// (list files and images are bytes; a "\n" stays one byte), and the console
// showing and taking UTF-8, as the program's texts are. The console's code
// pages are given back at exit. The manifest beside this file makes the
// process code page UTF-8, so that argv, file names and the environment are
// UTF-8 as on Linux.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/win/win32.h"

namespace {

struct ProcessStart {
  UINT outputCp = 0;
  UINT inputCp = 0;

  ProcessStart() {
    _fmode = _O_BINARY;
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    outputCp = GetConsoleOutputCP();
    inputCp = GetConsoleCP();
    if (outputCp != 0) SetConsoleOutputCP(CP_UTF8);
    if (inputCp != 0) SetConsoleCP(CP_UTF8);
  }
  ~ProcessStart() {
    if (outputCp != 0) SetConsoleOutputCP(outputCp);
    if (inputCp != 0) SetConsoleCP(inputCp);
  }
};

const ProcessStart processStart;

}  // namespace
