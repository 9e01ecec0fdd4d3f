// Both ECDSA key records, for code that serves both fields (the engines, the
// generator).
#pragma once

#include "qecdsaf2msa.h"
#include "qecdsafpsa.h"
