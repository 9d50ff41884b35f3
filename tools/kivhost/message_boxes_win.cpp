/*
 * Provides a capture that does nothing: stream() is null whatever the argument.
 */
#include "tools/kivhost/message_boxes.h"

namespace kivhost {

struct MessageBoxes::Capture {};

MessageBoxes::MessageBoxes(bool) : folder_(936) {}
MessageBoxes::~MessageBoxes() = default;
FILE* MessageBoxes::stream() { return nullptr; }

}  // namespace kivhost
