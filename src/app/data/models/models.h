#pragma once

// Every record read from the server's JSON, and the lenient readers they are made of.
#include "data/models/catalog.h"
#include "data/models/json_readers.h"
#include "data/models/sales.h"
#include "data/models/session.h"
