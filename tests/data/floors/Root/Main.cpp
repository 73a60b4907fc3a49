#include "Root/Main.h"
#include "Debug/Console.h"
#include "UI/Study/Card.h"
#include "Sandbox/Server.h"
