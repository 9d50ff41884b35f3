// Stores of realistic channels for the composition benchmark, and a service
// whose OnGet only notes the length of the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "channels/channel_store.h"
#include "channels/host_events.h"
#include "compose/compose.h"

class CBenchService : public IHostEvents {
 public:
  // A live composition of code page 936 whose OnGet comes here.
  ComposeContext Context() { return ComposeContext{936, true, this}; }
  HRESULT STDMETHODCALLTYPE Fire_OnGet(const char* xml) override;
  HRESULT STDMETHODCALLTYPE Fire_OnFail() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Fire_OnDnMessage(int, const char*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Fire_OnProgress(double) override { return S_OK; }
  size_t lastLength = 0;
  std::string* keep = nullptr;  // when set, receives the last list's text
};

// `channels` current, named, visible channels (every tenth in a group of
// three), each with `programmes` programme items and GBK texts.
void FillBenchStore(CChannelStore& store, size_t channels, size_t programmes);
