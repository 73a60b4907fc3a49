#include "UI/Study/Card.h"
#include "UI/Record/Sheet.h"
