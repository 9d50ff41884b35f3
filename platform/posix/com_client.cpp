#include "platform/com_client.h"

namespace plat {

HRESULT EnterApartment() { return S_OK; }
void LeaveApartment() {}

}  // namespace plat
