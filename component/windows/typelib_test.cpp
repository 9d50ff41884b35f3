// The type library (the .tlb widl writes, and the module's TYPELIB resource)
// read back through the system's LoadTypeLib: names, help strings, GUIDs,
// DISPIDs, parameter types and vtable offsets equal the C++ declarations.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "component/ids.h"
#include "component/interfaces.h"
#include "component/windows/win_test_support.h"

namespace {

using kivwin::Bstr;
using kivwin::ComPtr;

// Offset in the vtable of a virtual member function. In the C++ ABI of this
// compiler a pointer to a virtual member holds 1 + the offset.
template <class M>
long VtableOffset(M member) {
  struct Rep {
    ptrdiff_t ptr;
    ptrdiff_t adj;
  };
  static_assert(sizeof(M) == sizeof(Rep));
  Rep r;
  std::memcpy(&r, &member, sizeof r);
  return static_cast<long>(r.ptr - 1);
}

struct Param {
  VARTYPE vt;       // VT_PTR: a pointer to `pointee`
  VARTYPE pointee;  // 0 unless vt is VT_PTR
  USHORT flags;     // PARAMFLAG_*
};

struct Func {
  const wchar_t* name;
  MEMBERID memid;  // DISPID of a dispinterface member; ignored for IChannelList
  long oVft;       // vtable offset; ignored for dispinterface members
  VARTYPE result;
  std::vector<Param> params;
};

// BOOL is a typedef of long in the system's IDL.
constexpr VARTYPE kBool = VT_I4;
constexpr USHORT kIn = PARAMFLAG_FIN;

// A help string as it reads back: the library holds code page 936 bytes, which
// the system decodes with the ANSI code page. Under 936 that is the Chinese
// text (`chinese`); under another code page, whatever that page makes of the
// bytes (`gbk`).
std::wstring HelpAsRead(const wchar_t* chinese, const char* gbk) {
  if (GetACP() == 936) return chinese;
  int n = MultiByteToWideChar(CP_ACP, 0, gbk, -1, nullptr, 0);
  std::wstring w(n > 0 ? n : 1, L'\0');
  MultiByteToWideChar(CP_ACP, 0, gbk, -1, w.data(), n);
  w.resize(wcslen(w.c_str()));
  return w;
}
constexpr USHORT kOut = PARAMFLAG_FOUT;
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

// The library as the registry names it (after regsvr32; the registration test
// runs this instance).
constexpr char kRegistered[] = "registered";

class TypeLibTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_EQ(apartment_.Result(), S_OK);
    if (std::strcmp(GetParam(), kRegistered) == 0) {
      ASSERT_EQ(LoadRegTypeLib(LIBID_KivChannelListGetLib, 1, 0, 0, lib_.Out()), S_OK);
      return;
    }
    std::wstring path = kivwin::WinPath(GetParam());
    // REGKIND_NONE: reading the library must not register it.
    ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, lib_.Out()), S_OK) << GetParam();
  }

  ComPtr<ITypeInfo> Info(REFGUID guid) {
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(guid, info.Out()), S_OK);
    return info;
  }

  // Checks the type's functions against the table, in order.
  void ExpectFuncs(ITypeInfo* info, FUNCKIND kind, const std::vector<Func>& want) {
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    ASSERT_EQ(attr->cFuncs, want.size());
    info->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < want.size(); ++i) {
      const Func& w = want[i];
      FUNCDESC* fd = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &fd), S_OK);
      Bstr name;
      info->GetDocumentation(fd->memid, name.Out(), nullptr, nullptr, nullptr);
      EXPECT_EQ(name.Text(), w.name);
      EXPECT_EQ(fd->funckind, kind) << i;
      EXPECT_EQ(fd->invkind, INVOKE_FUNC) << i;
      if (kind == FUNC_DISPATCH) {
        EXPECT_EQ(fd->memid, w.memid) << i;
      } else {
        EXPECT_EQ(fd->oVft, w.oVft) << i;
        EXPECT_EQ(fd->callconv, CC_STDCALL) << i;
      }
      EXPECT_EQ(fd->elemdescFunc.tdesc.vt, w.result) << i;
      ASSERT_EQ(fd->cParams, static_cast<SHORT>(w.params.size())) << i;
      for (size_t p = 0; p < w.params.size(); ++p) {
        const ELEMDESC& e = fd->lprgelemdescParam[p];
        EXPECT_EQ(e.tdesc.vt, w.params[p].vt) << i << "/" << p;
        if (w.params[p].vt == VT_PTR) {
          EXPECT_EQ(e.tdesc.lptdesc->vt, w.params[p].pointee) << i << "/" << p;
        }
        EXPECT_EQ(e.paramdesc.wParamFlags, w.params[p].flags) << i << "/" << p;
      }
      info->ReleaseFuncDesc(fd);
    }
  }

  kivwin::Apartment apartment_;
  ComPtr<ITypeLib> lib_;
};

TEST_P(TypeLibTest, LibraryNameHelpAndVersion) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_KivChannelListGetLib));
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
#ifdef _WIN64
  EXPECT_EQ(attr->syskind, SYS_WIN64);
#else
  EXPECT_EQ(attr->syskind, SYS_WIN32);
#endif
  EXPECT_EQ(attr->lcid, 0u);
  lib_->ReleaseTLibAttr(attr);
  Bstr name, help;
  ASSERT_EQ(lib_->GetDocumentation(-1, name.Out(), help.Out(), nullptr, nullptr), S_OK);
  EXPECT_EQ(name.Text(), L"KivChannelListGetLib");
  // "KivChannelListGet 1.0 类型库"
  EXPECT_EQ(help.Text(), HelpAsRead(L"KivChannelListGet 1.0 \x7c7b\x578b\x5e93",
                                    "KivChannelListGet 1.0 \xc0\xe0\xd0\xcd\xbf\xe2"));
}

TEST_P(TypeLibTest, TypesByGuidWithTheirKindsNamesAndHelp) {
  struct {
    const GUID* guid;
    TYPEKIND kind;
    const wchar_t* name;
    std::wstring help;
  } cases[] = {
      // "_IChannelList事件接口"
      {&DIID__IChannelListEvents, TKIND_DISPATCH, L"_IChannelListEvents",
       HelpAsRead(L"_IChannelList\x4e8b\x4ef6\x63a5\x53e3",
                  "_IChannelList\xca\xc2\xbc\xfe\xbd\xd3\xbf\xda")},
      {&CLSID_ChannelList, TKIND_COCLASS, L"ChannelList", L"ChannelList Class"},
      // "IChannelList 接口"
      {&IID_IChannelList, TKIND_INTERFACE, L"IChannelList",
       HelpAsRead(L"IChannelList \x63a5\x53e3", "IChannelList \xbd\xd3\xbf\xda")},
      {&CLSID_BulletinBoard, TKIND_COCLASS, L"BulletinBoard", L"BulletinBoard Class"},
      // "IBulletinBoard 接口"
      {&IID_IBulletinBoard, TKIND_INTERFACE, L"IBulletinBoard",
       HelpAsRead(L"IBulletinBoard \x63a5\x53e3", "IBulletinBoard \xbd\xd3\xbf\xda")},
  };
  EXPECT_EQ(lib_->GetTypeInfoCount(), std::size(cases));
  for (const auto& c : cases) {
    ComPtr<ITypeInfo> info = Info(*c.guid);
    ASSERT_TRUE(info) << static_cast<const void*>(c.name);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, c.kind);
    info->ReleaseTypeAttr(attr);
    Bstr name, help;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.Out(), help.Out(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.Text(), c.name);
    EXPECT_EQ(help.Text(), c.help);
  }
}

// The base interface of an interface type, by its GUID.
GUID BaseOf(ITypeInfo* info) {
  HREFTYPE ref = 0;
  ComPtr<ITypeInfo> base;
  TYPEATTR* attr = nullptr;
  GUID g = GUID_NULL;
  if (info->GetRefTypeOfImplType(0, &ref) == S_OK &&
      info->GetRefTypeInfo(ref, base.Out()) == S_OK && base->GetTypeAttr(&attr) == S_OK) {
    g = attr->guid;
    base->ReleaseTypeAttr(attr);
  }
  return g;
}

TEST_P(TypeLibTest, IChannelListIsACustomInterfaceInTheCxxVtableOrder) {
  ComPtr<ITypeInfo> info = Info(IID_IChannelList);
  ASSERT_TRUE(info);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE), 0);
  EXPECT_EQ(attr->cImplTypes, 1);
  // The three IUnknown methods come first.
  EXPECT_EQ(attr->cbSizeVft, 9 * sizeof(void*));
  info->ReleaseTypeAttr(attr);
  EXPECT_TRUE(IsEqualGUID(BaseOf(info.Get()), IID_IUnknown));

  ExpectFuncs(info.Get(), FUNC_PUREVIRTUAL,
              {
                  {L"IsChange",
                   0,
                   VtableOffset(&IChannelList::IsChange),
                   VT_HRESULT,
                   {{VT_PTR, kBool, kRetval}}},
                  {L"GetChannelListInfo",
                   0,
                   VtableOffset(&IChannelList::GetChannelListInfo),
                   VT_HRESULT,
                   {{VT_PTR, VT_BSTR, kRetval}}},
                  {L"Start", 0, VtableOffset(&IChannelList::Start), VT_HRESULT, {{kBool, 0, kIn}}},
                  {L"Stop", 0, VtableOffset(&IChannelList::Stop), VT_HRESULT, {}},
                  {L"Fresh",
                   0,
                   VtableOffset(&IChannelList::Fresh),
                   VT_HRESULT,
                   {{VT_UI4, 0, kIn}, {VT_PTR, VT_I4, kOut}}},
                  {L"SetCurLabel",
                   0,
                   VtableOffset(&IChannelList::SetCurLabel),
                   VT_HRESULT,
                   {{kBool, 0, kIn}}},
              });
  // And the C++ declaration puts IsChange right after IUnknown.
  EXPECT_EQ(VtableOffset(&IChannelList::IsChange), 3 * static_cast<long>(sizeof(void*)));
}

TEST_P(TypeLibTest, IBulletinBoardAddsNothingToIUnknown) {
  ComPtr<ITypeInfo> info = Info(IID_IBulletinBoard);
  ASSERT_TRUE(info);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->cFuncs, 0);
  EXPECT_EQ(attr->cbSizeVft, 3 * sizeof(void*));
  EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE), 0);
  info->ReleaseTypeAttr(attr);
  EXPECT_TRUE(IsEqualGUID(BaseOf(info.Get()), IID_IUnknown));
}

TEST_P(TypeLibTest, EventMembersHaveTheLibrarysDispids) {
  ComPtr<ITypeInfo> info = Info(DIID__IChannelListEvents);
  ASSERT_TRUE(info);
  ExpectFuncs(info.Get(), FUNC_DISPATCH,
              {
                  {L"OnStart", DISPID_OnStart, 0, VT_VOID, {}},
                  {L"OnGet", DISPID_OnGet, 0, VT_VOID, {{VT_PTR, VT_I1, kIn}}},
                  {L"OnFail", DISPID_OnFail, 0, VT_VOID, {}},
                  {L"OnDnMessage",
                   DISPID_OnDnMessage,
                   0,
                   VT_HRESULT,
                   {{VT_INT, 0, kIn}, {VT_PTR, VT_I1, kIn}}},
                  {L"OnProgress", DISPID_OnProgress, 0, VT_HRESULT, {{VT_R8, 0, kIn}}},
              });
  // Names resolve to the same DISPIDs.
  const wchar_t* names[] = {L"OnStart", L"OnGet", L"OnFail", L"OnDnMessage", L"OnProgress"};
  for (int i = 0; i < 5; ++i) {
    LPOLESTR n = const_cast<LPOLESTR>(names[i]);
    MEMBERID id = 0;
    EXPECT_EQ(info->GetIDsOfNames(&n, 1, &id), S_OK);
    EXPECT_EQ(id, i + 1);
  }
}

// The interfaces a coclass lists, with their impl-type flags.
std::vector<std::pair<GUID, int>> Implemented(ITypeInfo* info) {
  std::vector<std::pair<GUID, int>> out;
  TYPEATTR* attr = nullptr;
  if (info->GetTypeAttr(&attr) != S_OK) return out;
  WORD n = attr->cImplTypes;
  info->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < n; ++i) {
    HREFTYPE ref = 0;
    INT flags = 0;
    ComPtr<ITypeInfo> t;
    TYPEATTR* ta = nullptr;
    if (info->GetRefTypeOfImplType(i, &ref) != S_OK || info->GetImplTypeFlags(i, &flags) != S_OK ||
        info->GetRefTypeInfo(ref, t.Out()) != S_OK || t->GetTypeAttr(&ta) != S_OK) {
      continue;
    }
    out.emplace_back(ta->guid, flags);
    t->ReleaseTypeAttr(ta);
  }
  return out;
}

TEST_P(TypeLibTest, CoclassesNameTheirDefaultAndSourceInterfaces) {
  ComPtr<ITypeInfo> cl = Info(CLSID_ChannelList);
  ASSERT_TRUE(cl);
  auto impl = Implemented(cl.Get());
  ASSERT_EQ(impl.size(), 2u);
  EXPECT_TRUE(IsEqualGUID(impl[0].first, IID_IChannelList));
  EXPECT_EQ(impl[0].second, IMPLTYPEFLAG_FDEFAULT);
  EXPECT_TRUE(IsEqualGUID(impl[1].first, DIID__IChannelListEvents));
  EXPECT_EQ(impl[1].second, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);

  ComPtr<ITypeInfo> bb = Info(CLSID_BulletinBoard);
  ASSERT_TRUE(bb);
  impl = Implemented(bb.Get());
  ASSERT_EQ(impl.size(), 1u);
  EXPECT_TRUE(IsEqualGUID(impl[0].first, IID_IBulletinBoard));
  EXPECT_EQ(impl[0].second, IMPLTYPEFLAG_FDEFAULT);

  for (ITypeInfo* c : {cl.Get(), bb.Get()}) {
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(c->GetTypeAttr(&attr), S_OK);
    EXPECT_NE(attr->wTypeFlags & TYPEFLAG_FCANCREATE, 0);
    c->ReleaseTypeAttr(attr);
  }
}

// The library as widl wrote it, and as the module carries it (TYPELIB 1).
INSTANTIATE_TEST_SUITE_P(TlbAndModule, TypeLibTest, ::testing::Values(KIV_TEST_TLB, KIV_TEST_DLL));
// The library LoadRegTypeLib finds once the module is registered.
INSTANTIATE_TEST_SUITE_P(Registered, TypeLibTest, ::testing::Values(kRegistered));

}  // namespace
