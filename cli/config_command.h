// `mirte-cli config show` and `mirte-cli config set NAME [VALUE]`: the
// settings without the desktop program, checked as its dialogs check them
// and saved as they save them.
#pragma once

#include <string>
#include <vector>

namespace mirte {

// Runs `config` with the words after it ("show", or "set", NAME and maybe
// VALUE) in the current folder. The password, and a reply body given
// without a value, are read from standard input. Returns the exit status:
// 0, 2 for a bad name or value (the file untouched), 3 when the settings
// file cannot be read, 5 when it cannot be written.
int ConfigCommand(const std::vector<std::string>& words);

}  // namespace mirte
