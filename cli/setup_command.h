// `mirte-cli setup`: the settings asked for one by one, each with its
// current value as the answer that Enter keeps, checked as `config set`
// checks them; then an offer to test them on the servers.
#pragma once

namespace mirte {

// Runs the questions on standard input and output in the current folder,
// saves the settings, and runs `test` when the person agrees. Returns the
// exit status: test's when it ran, else 0; 2 when the input ended before
// every question was answered (nothing saved); 3 or 5 when the settings
// file cannot be read or written.
int SetupCommand();

}  // namespace mirte
