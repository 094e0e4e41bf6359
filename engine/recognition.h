// What a cycle must fetch of each message, decided before anything is
// fetched: a message the records know by the unique-id the server lists
// needs little or nothing, so that a poll costs what is new, not what the
// mailbox has ever held.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "penwick_doc.h"

namespace mirte {

enum class FetchKind {
  kNothing,  // answered before: its record is carried to its position
  kHeader,   // recorded, not answered: decided again from its header
  kWhole,    // new to the records, or known by no more than its identity
};

struct Recognised {
  FetchKind kind = FetchKind::kWhole;
  // The record that knows it (kNothing, kHeader), else kNotFound.
  size_t record = static_cast<size_t>(-1);
};

// The plan for messages 1 to unique_ids.size() of a mailbox whose server
// lists `unique_ids` (one each, all different), against the records in
// `doc` as the records file holds them. A record knows a message when its
// identity is the message's unique-id; one without a sender (its message's
// fetch failed when it was made) knows no more than that.
std::vector<Recognised> RecogniseByUniqueId(const CPenwickDoc& doc,
                                            const std::vector<std::string>& unique_ids);

}  // namespace mirte
