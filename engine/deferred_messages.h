// A message port that keeps the messages instead of showing them, for work
// that must not wait for a person (while it holds the folder's lock, or
// between a reply and its mark): they are shown when that work is over.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "message_port.h"

namespace mirte {

class DeferredMessages : public MessagePort {
 public:
  struct Message {
    std::string text;
    MessageIcon icon;
  };

  void ShowMessage(const std::string& text, MessageIcon icon) override {
    // The same box twice in one go tells nothing more.
    for (const Message& m : messages_) {
      if (m.text == text && m.icon == icon) return;
    }
    messages_.push_back({text, icon});
  }

  std::vector<Message> Take() { return std::exchange(messages_, {}); }

 private:
  std::vector<Message> messages_;
};

}  // namespace mirte
