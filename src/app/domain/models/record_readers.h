#pragma once

// For the .cpp files of the records: what their readers are written against.
#include "domain/json/dom_value.h"
#include "domain/json/json_text.h"
#include "domain/json/json_value.h"
#include "domain/models/json_readers.h"

// A record's fromJson of a Json reads it as a TreeValue; its one template reader is made
// for both parsers' values (a JsonPart is the root or a member of a text read by parts).
#define TALVORA_RECORD_READERS(Record)                                                                       \
    Record Record::fromJson(const Json& object) {                                                            \
        return fromJson(TreeValue(object));                                                                  \
    }                                                                                                        \
    template Record Record::fromJson<TreeValue>(const TreeValue&);                                           \
    template Record Record::fromJson<DomValue>(const DomValue&);                                             \
    template Record Record::fromJson<JsonPart>(const JsonPart&);
