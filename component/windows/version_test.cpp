// The module's version block and string table read back through the system's
// GetFileVersionInfo / VerQueryValue / LoadString.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/windows/win_test_support.h"

namespace {

class VersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD handle = 0;
    // The block's size has to be known first, since the second call copies the whole block into
    // memory the caller supplies.
    DWORD size = GetFileVersionInfoSizeW(path_.c_str(), &handle);
    ASSERT_GT(size, 0u);
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, block_.data()));
  }

  std::wstring Text(const wchar_t* name) {
    // 080403a8 is language 0x0804 followed by code page 0x03a8, which is 936 in decimal: the same
    // pair the Translation test expects.
    std::wstring sub = std::wstring(L"\\StringFileInfo\\080403a8\\") + name;
    void* p = nullptr;
    UINT len = 0;
    // A missing string comes back as a visible marker, so the comparison fails with readable
    // output instead of reading through a null pointer.
    if (!VerQueryValueW(block_.data(), sub.c_str(), &p, &len) || p == nullptr) return L"(none)";
    return static_cast<const wchar_t*>(p);
  }

  std::wstring path_ = kivwin::WinPath(KIV_TEST_DLL);
  // Owns the bytes that VerQueryValueW points into, so pointers it returns are valid only while
  // this vector is alive and not resized.
  std::vector<char> block_;
};

TEST_F(VersionTest, FixedPartNumbersAndTranslation) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 0u);
  // Each DWORD packs two 16-bit parts, high part first: 1.0 in MS and 12.29 in LS make 1.0.12.29.
  EXPECT_EQ(fixed->dwFileVersionLS, (12u << 16) | 29u);
  EXPECT_EQ(fixed->dwProductVersionMS, (1u << 16) | 0u);
  EXPECT_EQ(fixed->dwProductVersionLS, (12u << 16) | 29u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  WORD* tr = nullptr;
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&tr), &len));
  // Four bytes are exactly one pair of WORDs, language then code page, so a second translation
  // would fail here.
  ASSERT_EQ(len, 4u);
  EXPECT_EQ(tr[0], 0x0804);  // Chinese (Simplified)
  EXPECT_EQ(tr[1], 936);
}

TEST_F(VersionTest, StringsInTheChineseBlock) {
  struct {
    const wchar_t* name;
    const wchar_t* value;
  } cases[] = {
      {L"FileVersion", L"1.0.12.29"},
      {L"ProductVersion", L"1.0.12.29"},
      {L"InternalName", L"KivChannelListGet.dll"},
      {L"OriginalFilename", L"KivChannelListGet.dll"},
      // "Kiv网络电视 频道列表库"
      {L"FileDescription", L"Kiv\x7f51\x7edc\x7535\x89c6 \x9891\x9053\x5217\x8868\x5e93"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.name), c.value) << static_cast<int>(wcslen(c.name));
}

TEST(ModuleResources, ProjectNameAndTypeLibrary) {
  std::wstring path = kivwin::WinPath(KIV_TEST_DLL);
  // Mapped as a data file, the module can serve its resources without its DllMain being run.
  HMODULE m = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(m, nullptr);
  wchar_t buf[64] = {};
  // LoadStringW returns the characters copied without the zero: 3 + 7 + 4 + 3 = 17 for the name
  // below.
  EXPECT_EQ(LoadStringW(m, 100, buf, 64), 17);
  EXPECT_STREQ(buf, L"KivChannelListGet");
  HRSRC tlb = FindResourceW(m, MAKEINTRESOURCEW(1), L"TYPELIB");
  ASSERT_NE(tlb, nullptr);
  EXPECT_GT(SizeofResource(m, tlb), 1000u);
  FreeLibrary(m);
}

}  // namespace
