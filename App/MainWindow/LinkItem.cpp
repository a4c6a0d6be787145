#include "LinkItem.h"
