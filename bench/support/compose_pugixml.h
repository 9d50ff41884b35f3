// The composed channel list built and saved with pugixml, as the yardstick
// for the composer.
#pragma once

#include <string>

#include "channels/channel_store.h"

// Builds the document of every channel the composer would publish, given the
// same selections (call after one composition), and saves it into a string.
std::string ComposeWithPugixml(CChannelStore& store);
