// The model name argument of the array functions, read as Vorbix reads it.
#pragma once

#include "addin/cache/net_lease.h"
#include "excel/xloper12.h"

// A lease on the network that `model` names, or an empty lease and in *failure the result text
// that ends the call ("ErrPE": not a text, "ErrBN": not a valid name, "ErrNF": not loaded).
NetLease LeaseModel(XLOPER12* model, const unsigned char** failure);
