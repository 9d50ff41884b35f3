/*
 * Implements COM identity and lifetime for an object that may be aggregated. Calls on the public
 * interface go to outer_, which is inner_ itself when there is no outer object; inner_ holds the
 * real count and deletes the object. The module stays locked from constructor to destructor.
 */
#include "component/bulletin_board.h"

#include "component/ids.h"
#include "component/module_state.h"

CBulletinBoardObject::CBulletinBoardObject(IUnknown* outer)
    : inner_(this), outer_(outer ? outer : &inner_) {
  ModuleLock();
}

CBulletinBoardObject::~CBulletinBoardObject() { ModuleUnlock(); }

HRESULT STDMETHODCALLTYPE CBulletinBoardObject::InnerUnknown::QueryInterface(REFIID riid,
                                                                             void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown) {
    *ppv = this;
  } else if (riid == IID_IBulletinBoard) {
    *ppv = static_cast<IBulletinBoard*>(self_);
  } else {
    return E_NOINTERFACE;
  }
  // Counted through the pointer handed out: IUnknown counts here, IBulletinBoard on the outer
  // object.
  static_cast<IUnknown*>(*ppv)->AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE CBulletinBoardObject::InnerUnknown::AddRef() { return ++self_->refs_; }

ULONG STDMETHODCALLTYPE CBulletinBoardObject::InnerUnknown::Release() {
  ULONG r = --self_->refs_;
  if (r == 0) delete self_;
  // The count comes from the local copy, because self_ and this inner part may be gone.
  return r;
}

HRESULT STDMETHODCALLTYPE CBulletinBoardObject::QueryInterface(REFIID riid, void** ppv) {
  return outer_->QueryInterface(riid, ppv);
}
ULONG STDMETHODCALLTYPE CBulletinBoardObject::AddRef() { return outer_->AddRef(); }
ULONG STDMETHODCALLTYPE CBulletinBoardObject::Release() { return outer_->Release(); }
