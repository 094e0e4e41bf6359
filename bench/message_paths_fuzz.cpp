// libFuzzer target (bench/README.md): every input is read as a message by
// the three roads the library has, which must give the same texts, verdict
// and body: a message of one part read without GMime's object tree (in
// memory), the same message from a spool's temporary file (GMime's whole
// parser, as for a message larger than the spool keeps in memory), and
// GMime's whole parser in memory. A disagreement aborts with both readings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "message.h"
#include "raw_message.h"
#include "spool.h"

namespace {

using mirte::mail::FetchedMessage;

std::string WholeBody(const FetchedMessage& m) {
  std::string area(m.body_length + 1, '\0');
  return area.substr(0, mirte::mail::CopyBody(m, area.data(), area.size()));
}

void Compare(const char* road, bool ok_a, const FetchedMessage& a, bool ok_b,
             const FetchedMessage& b) {
  const struct {
    const char* name;
    std::string x, y;
  } fields[] = {
      {"read", ok_a ? "yes" : "no", ok_b ? "yes" : "no"},
      {"subject", a.subject, b.subject},
      {"message_id", a.message_id, b.message_id},
      {"date", a.date, b.date},
      {"from", a.from, b.from},
      {"automatic", a.automatic, b.automatic},
      {"body_length", std::to_string(a.body_length), std::to_string(b.body_length)},
      {"body", WholeBody(a), WholeBody(b)},
  };
  for (const auto& f : fields) {
    if (f.x == f.y) continue;
    std::fprintf(stderr, "%s differs on %s:\n  [%s]\n  [%s]\n", road, f.name, f.x.c_str(),
                 f.y.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  FetchedMessage alone, wholly, from_file;
  const bool read_alone = mirte::mail::ParseMessage(raw, &alone);
  const bool read_wholly = mirte::mail::ParseMessageWholly(raw, &wholly);
  mirte::mail::Spool spool(0);  // everything in the temporary file
  {
    mirte::mail::RawMessageWriter writer(&spool, SIZE_MAX,
                                         mirte::mail::RawMessageWriter::Contents::kRead);
    writer.Write(raw);
    writer.Finish();
  }
  const bool read_from_file = mirte::mail::ParseMessage(spool, &from_file);
  Compare("one part alone / wholly", read_alone, alone, read_wholly, wholly);
  Compare("from a file / wholly", read_from_file, from_file, read_wholly, wholly);
  return 0;
}
