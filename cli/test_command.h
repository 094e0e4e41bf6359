// `mirte-cli test`: tries the settings on the servers without answering
// anything: logs in to the POP3 mailbox (and says how many messages wait
// there) and to the SMTP server (greeting, STARTTLS, AUTH), sends nothing,
// and leaves the reply records and the log alone.
#pragma once

namespace mirte {

// Runs the test in the current folder. Returns the exit status: 0 when
// both servers took the log-in; for a failure, the status a check failing
// the same way ends with (4 a refused log-in, 1 one that can pass...); 3
// when the settings are missing or incomplete.
int TestCommand();

}  // namespace mirte
