#include "qsecass.h"
