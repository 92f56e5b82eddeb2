#pragma once

#include "Value.h"

#include <vector>

// One row of a result or of a client dataset: a value per column, in the
// order of the columns' FieldDefs.
using Row = std::vector<Value>;
