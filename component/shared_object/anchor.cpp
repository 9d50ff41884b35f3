// The shared library's own translation unit; its content comes from the
// component library linked in whole.
#include "component/exports.h"
