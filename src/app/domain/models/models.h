#pragma once

// Every record read from the server's JSON, and the lenient readers they are made of.
#include "domain/models/catalog.h"
#include "domain/models/json_readers.h"
#include "domain/models/sales.h"
#include "domain/models/session.h"
