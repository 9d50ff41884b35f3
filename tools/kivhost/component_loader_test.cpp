/*
 * Checks that HrText prints eight upper-case hex digits, adds the meaning in brackets for a listed
 * code, and gives the bare number for 0x8123ABCD, which has none.
 */
#include "tools/kivhost/component_loader.h"

#include <gtest/gtest.h>

namespace kivhost {
namespace {

TEST(HrText, GivesTheCodeWithItsMeaning) {
  struct Case {
    uint32_t hr;
    const char* text;
  } cases[] = {
      {0x80070005u, "0x80070005 (access denied)"},
      {0x8002801Cu, "0x8002801C (the type library could not be registered (registry access))"},
      {0x800401F3u, "0x800401F3 (no such ProgID)"},
      {0x00000000u, "0x00000000 (S_OK)"},
      {0x8123ABCDu, "0x8123ABCD"},
  };
  for (const Case& c : cases) EXPECT_EQ(HrText(static_cast<HRESULT>(c.hr)), c.text);
}

}  // namespace
}  // namespace kivhost
