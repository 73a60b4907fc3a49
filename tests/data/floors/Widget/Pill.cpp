#include "Class/UI/Study/Card.h"
#include "Service/Store.h"
