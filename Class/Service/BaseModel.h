#pragma once
// The reply envelope every whole-reply model derives from.

#include "Class/Service/ModelFields.h"

namespace kestro {

struct BaseModel : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Integer, state), // 1 success, -1 refused by the server, 0 when the reply has none
        (Text, info))     // the message shown on a refusal (the server time for "System_DateTime")
};

} // namespace kestro
