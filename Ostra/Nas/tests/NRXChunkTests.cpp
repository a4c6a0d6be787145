#include "TransferTestSupport.h"
