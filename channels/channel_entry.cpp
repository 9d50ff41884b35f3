// How an entry keeps the area list text it was last given.
#include "channels/channel_entry.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "channels/area_rules.h"

namespace {

// What areaListText_ holds when the text is the encoding of areaRuleText.
char g_ruleTextMark;

// Sits at the start of a kept block, before the text bytes. `room` is the capacity the block was
// allocated with, so `size` never exceeds it.
struct KeptHeader {
  uint32_t size;
  uint32_t room;
};

}  // namespace

ChannelEntry::~ChannelEntry() { FreeAreaListText(); }

// Gives an empty view for the mark as well as for null, so callers test for the mark first.
std::string_view ChannelEntry::KeptAreaListText() const {
  if (areaListText_ == nullptr || areaListText_ == &g_ruleTextMark) return {};
  KeptHeader h;
  std::memcpy(&h, areaListText_, sizeof h);
  return std::string_view(areaListText_ + sizeof h, h.size);
}

void ChannelEntry::FreeAreaListText() {
  if (areaListText_ != nullptr && areaListText_ != &g_ruleTextMark) {
    KeptHeader h;
    std::memcpy(&h, areaListText_, sizeof h);
    // Sized by `room`, not `size`: a shorter text may have been written since, and deallocate
    // needs the size that was allocated.
    textBlock.Memory()->deallocate(areaListText_, sizeof h + h.room, alignof(KeptHeader));
  }
  areaListText_ = nullptr;
}

bool ChannelEntry::AreaListTextIs(std::string_view text) const {
  if (areaListText_ == &g_ruleTextMark) return IsBase64Of(text, areaRuleText);
  return text == KeptAreaListText();
}

std::string ChannelEntry::AreaListText() const {
  if (areaListText_ == &g_ruleTextMark) return EncodeBase64(areaRuleText);
  return std::string(KeptAreaListText());
}

void ChannelEntry::SetAreaListText(std::string_view text) {
  if (!text.empty() && IsBase64Of(text, areaRuleText)) {
    FreeAreaListText();  // gives its room back
    areaListText_ = &g_ruleTextMark;
    return;
  }
  if (text.empty()) {
    FreeAreaListText();
    return;
  }
  // Into the room the previous text had, when it fits.
  KeptHeader h{static_cast<uint32_t>(text.size()), 0};
  if (areaListText_ != nullptr && areaListText_ != &g_ruleTextMark) {
    KeptHeader old;
    std::memcpy(&old, areaListText_, sizeof old);
    // With room 64, a text of 40 bytes leaves size 40 and room 64; one of 70 needs a new block.
    if (old.room >= text.size()) {
      h.room = old.room;
      std::memcpy(areaListText_, &h, sizeof h);
      std::memmove(areaListText_ + sizeof h, text.data(), text.size());
      return;
    }
  }
  // Reuse above needs no such check, as a text that fits a `uint32_t` room has a length that fits
  // too.
  if (text.size() > UINT32_MAX - sizeof h) throw std::bad_alloc();
  h.room = h.size;
  char* block =
      static_cast<char*>(textBlock.Memory()->allocate(sizeof h + h.room, alignof(KeptHeader)));
  std::memcpy(block, &h, sizeof h);
  std::memcpy(block + sizeof h, text.data(), text.size());
  // Freed only now, so that a throwing allocate leaves the previous text in place.
  FreeAreaListText();
  areaListText_ = block;
}

void ChannelEntry::ClearAreaListText() { FreeAreaListText(); }
