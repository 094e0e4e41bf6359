#include "recognition.h"

#include "text_pair_index.h"

namespace mirte {

std::vector<Recognised> RecogniseByUniqueId(const CPenwickDoc& doc,
                                            const std::vector<std::string>& unique_ids) {
  const size_t records = doc.m_aMailTag.size();
  TextPairIndex by_identity(records, [&doc](size_t j) {
    return TextPair(doc.m_aMailTag[j], std::string_view());
  });
  for (size_t j = 0; j < records; ++j) {
    if (!doc.m_aMailTag[j].empty()) by_identity.Add(j);
  }
  std::vector<Recognised> plan(unique_ids.size());
  for (size_t i = 0; i < unique_ids.size(); ++i) {
    const size_t j = by_identity.Find(TextPair(unique_ids[i], std::string_view()));
    if (j == kNotFound || doc.m_aFrom[j].empty()) continue;  // whole
    plan[i].record = j;
    plan[i].kind = (doc.m_aFlags[j] & kFlagReplied) ? FetchKind::kNothing : FetchKind::kHeader;
  }
  return plan;
}

}  // namespace mirte
