// The reference composition: the composer's reading, deciding and ending
// steps with the list built through a builder (TextListBuilder,
// XmlDocListBuilder), one addition after the other, on the calling thread.
// For the tests and the benchmark that hold the composer's text against a
// builder's.
#pragma once

#include "compose/compose.h"
#include "compose/testing/list_builder.h"

class CChannelStore;

void ComposeInto(CChannelStore& store, const ComposeContext& context, ListBuilder& list,
                 ComposeReport* report = nullptr);
