// Whom a cycle answered, read from the document's reply records: the
// records that carry the replied mark after the cycle and did not before.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "penwick_doc.h"

namespace mirte {

class RepliedAddresses {
 public:
  // Notes the records that are marked replied now, before a cycle.
  void Before(const CPenwickDoc& doc);
  // The addresses (CP932) of the records marked replied since Before, in
  // record order.
  std::vector<std::string> Since(const CPenwickDoc& doc) const;

 private:
  // A record is its sender and its identifying text.
  std::set<std::pair<std::string, std::string>> replied_;
};

}  // namespace mirte
