#pragma once
// A folder the check gives no floor.
