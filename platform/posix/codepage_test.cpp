/*
 * Checks that GetACP picks the code page from language and territory, ignores the charset, and
 * prefers a configured value over the locale. Each table row sets LC_ALL, the first variable the
 * locale lookup reads, so LC_CTYPE and LANG cannot affect the result.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/crt.h"
#include "platform/testing/temp_prefix.h"

namespace plat {
namespace {

// Restores one environment variable at the end of the test.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    had_ = v != nullptr;
    if (had_) old_ = v;
  }
  // A variable that was unset before is removed again rather than set to an empty string.
  ~EnvGuard() {
    if (had_) {
      SetEnv(name_, old_.c_str());
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(CodePage, ComesFromTheLocaleLanguageAndTerritoryNotTheCharset) {
  EnvGuard all("LC_ALL");
  struct Case {
    const char* locale;
    uint32_t codePage;
  } cases[] = {
      {"zh_CN.UTF-8", 936}, {"zh_CN.GBK", 936},        {"zh_SG.UTF-8", 936},  {"zh", 936},
      {"zh_TW.UTF-8", 950}, {"zh_HK.BIG5-HKSCS", 950}, {"zh_MO.UTF-8", 950},  {"ja_JP.UTF-8", 932},
      {"ja", 932},          {"ko_KR.EUC-KR", 949},     {"en_US.UTF-8", 1252}, {"de_DE@euro", 1252},
      {"C", 1252},          {"POSIX", 1252},           {"C.UTF-8", 1252},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetEnv("LC_ALL", c.locale));
    // GetACP keeps its first answer until the cache is zeroed, so a row sees its own locale only
    // if the cache is empty by the call below.
    kivtest::TempPrefix prefix(0);  // no [system] acp: the locale decides
    EXPECT_EQ(GetACP(), c.codePage) << c.locale;
  }
  // The prefix's [system] acp still wins.
  ASSERT_TRUE(SetEnv("LC_ALL", "zh_CN.UTF-8"));
  kivtest::TempPrefix fixed(1252);
  EXPECT_EQ(GetACP(), 1252u);
}

}  // namespace
}  // namespace plat
