#include "replied_addresses.h"

namespace mirte {

void RepliedAddresses::Before(const CPenwickDoc& doc) {
  replied_.clear();
  for (size_t i = 0; i < doc.m_aFlags.size(); ++i) {
    if (doc.m_aFlags[i] & kFlagReplied) replied_.emplace(doc.m_aFrom[i], doc.m_aMailTag[i]);
  }
}

std::vector<std::string> RepliedAddresses::Since(const CPenwickDoc& doc) const {
  std::vector<std::string> addresses;
  for (size_t i = 0; i < doc.m_aFlags.size(); ++i) {
    if ((doc.m_aFlags[i] & kFlagReplied) &&
        !replied_.count({doc.m_aFrom[i], doc.m_aMailTag[i]})) {
      addresses.push_back(doc.m_aFrom[i]);
    }
  }
  return addresses;
}

}  // namespace mirte
