#include "VarnokTest.h"
